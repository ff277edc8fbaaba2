// The yardstick for the door's echo: started as the door is (--com 1=WHERE
// [--telnet] NODE, the sysop's terminal as its controlling terminal), it
// sends every byte that arrives back to the line with CR LF and shows it on
// the terminal, and does nothing else.
//
// --keyboard: the sysop's keys too go to the line with CR LF and back to the
// terminal (a two-sided chat's yardstick); without it the terminal is only
// written to, and the line read with nothing else waited for.
//
// --like-door: the floor under the door's echo, no work but the door's
// waiting and writing. It waits as the door does (poll() over the line with
// POLLRDHUP, its terminal and a pipe of its own as the door's signal pipe,
// then one non-blocking read of what is ready) and writes per key, in one
// write per side, what the door writes for an echoed key: to the line a
// colour, the cursor's place in the window and the key; to the terminal the
// cursor's place, the key and the cursor back to the sysop's input line. The
// place moves as a chat window's cursor does. A key from the terminal is
// echoed the same way.
//
// The stdio channel with the sysop on a socket, as the door's --attach:
//   plain-echo --com 1=stdio --listen PATH NODE   the caller on stdin/stdout,
//       the sysop on the Unix socket PATH (one at a time); a key from either
//       side goes back to the line with CR LF and to the sysop's socket
//   plain-echo --relay PATH   the sysop's client: its terminal (raw) to the
//       socket and back, as `talkdoor --attach` carries it
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void MakeRaw(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) return;
  ::cfmakeraw(&mode);
  ::tcsetattr(fd, TCSANOW, &mode);
}

// Telnet commands are taken out (a client's offers must not come back as
// offers of ours); everything else is data.
class TelnetStrip {
 public:
  std::string Data(const char* bytes, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      switch (state_) {
        case kData:
          if (b == 255) {
            state_ = kCommand;
          } else if (b != 0) {  // the NUL of CR NUL
            out += static_cast<char>(b);
          }
          break;
        case kCommand:
          if (b == 255) {
            out += static_cast<char>(b);
            state_ = kData;
          } else if (b >= 251) {
            state_ = kOption;
          } else {
            state_ = b == 250 ? kSub : kData;
          }
          break;
        case kOption:
          state_ = kData;
          break;
        case kSub:
          if (b == 255) state_ = kSubIac;
          break;
        case kSubIac:
          state_ = b == 240 ? kData : kSub;
          break;
      }
    }
    return out;
  }

 private:
  enum { kData, kCommand, kOption, kSub, kSubIac } state_ = kData;
};

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Reads what is there into `data`; false at the end or on an error.
bool ReadSome(int fd, std::string& data) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.assign(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

// Writes `n` (at most two digits here) at `at`; returns the end.
char* PutNumber(char* at, int n) {
  if (n >= 10) *at++ = static_cast<char>('0' + n / 10);
  *at++ = static_cast<char>('0' + n % 10);
  return at;
}

// Writes "\x1b[ROW;COLH" at `at`; returns the end.
char* PutPlace(char* at, int row, int col) {
  *at++ = '\x1b';
  *at++ = '[';
  at = PutNumber(at, row);
  *at++ = ';';
  at = PutNumber(at, col);
  *at++ = 'H';
  return at;
}

// The cursor of a chat window of 11 rows by 79 columns: where the next key
// goes, one column on per character, a new row at the end of one and on CR.
class WindowCursor {
 public:
  // Writes the cursor's place for `key` at `at` (returning the end), and
  // moves the cursor on past it.
  char* PlaceFor(char* at, const std::string& key) {
    at = PutPlace(at, kTop + row_, column_ + 1);
    for (const char c : key) {
      if (c == '\r') {
        NewRow();
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++column_ == kColumns) {
        NewRow();  // a character's first byte takes a column, UTF-8's others do not
      }
    }
    return at;
  }
  // Writes where the sysop's input line is, below the window, at `at`.
  static char* InputLine(char* at) { return PutPlace(at, kTop + kRows, 1); }

 private:
  static constexpr int kTop = 13, kRows = 11, kColumns = 79;
  void NewRow() {
    column_ = 0;
    row_ = (row_ + 1) % kRows;
  }
  int row_ = 0, column_ = 0;
};

// The door's echo of `keys` on both sides, one write each; false when the
// line is gone. The bytes are put together as the door does, in buffers it
// keeps, not in strings made for each key: the floor is to cost what the
// door's waiting and writing cost, not what building strings would.
bool DoorEcho(int line, int tty, WindowCursor& cursor, const std::string& keys) {
  static constexpr char kColour[] = "\x1b[0;1;33;44m";
  static std::string toLine, toTty;
  char place[16];
  const std::size_t placeSize = static_cast<std::size_t>(cursor.PlaceFor(place, keys) - place);
  toLine.assign(kColour, sizeof kColour - 1);
  toLine.append(place, placeSize).append(keys);
  if (!WriteAll(line, toLine)) return false;
  if (tty >= 0) {
    char input[16];
    toTty.assign(place, placeSize).append(keys);
    toTty.append(input, static_cast<std::size_t>(WindowCursor::InputLine(input) - input));
    WriteAll(tty, toTty);
  }
  return true;
}

// Reads what one non-blocking read gets; false at the end or on an error,
// true with `data` empty when nothing was there.
bool ReadReady(int fd, std::string& data) {
  data.clear();
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) data.assign(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

int LikeDoor(int line, int tty, bool telnet) {
  int signals[2];
  if (::pipe2(signals, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "plain-echo: no pipe: %s\n", std::strerror(errno));
    return 2;
  }
  ::fcntl(line, F_SETFL, ::fcntl(line, F_GETFL) | O_NONBLOCK);
  if (tty >= 0) ::fcntl(tty, F_SETFL, ::fcntl(tty, F_GETFL) | O_NONBLOCK);
  TelnetStrip strip;
  WindowCursor cursor;
  std::string data;
  for (;;) {
    pollfd fds[3] = {{line, POLLIN | POLLRDHUP, 0}, {tty, POLLIN, 0}, {signals[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[2].revents != 0) return 0;
    if (fds[1].revents != 0) {
      if (!ReadReady(tty, data)) return 0;
      if (!data.empty() && !DoorEcho(line, tty, cursor, data)) return 0;
    }
    if (fds[0].revents == 0) continue;
    if (!ReadReady(line, data)) return 0;
    if (telnet) data = strip.Data(data.data(), data.size());
    if (!data.empty() && !DoorEcho(line, tty, cursor, data)) return 0;
  }
}

int Relay(const std::string& path) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  if (sock < 0 ||
      ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "plain-echo: cannot connect to %s\n", path.c_str());
    return 2;
  }
  MakeRaw(0);
  std::string data;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {sock, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents != 0 && (!ReadSome(0, data) || !WriteAll(sock, data))) return 0;
    if (fds[1].revents != 0 && (!ReadSome(sock, data) || !WriteAll(1, data))) return 0;
  }
}

int Listen(const std::string& path) {
  ::unlink(path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0) {
    std::fprintf(stderr, "plain-echo: cannot listen on %s\n", path.c_str());
    return 2;
  }
  int sysop = -1;
  std::string data;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {sysop >= 0 ? sysop : listener, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents != 0) {
      if (!ReadSome(0, data)) return 0;
      if (!WriteAll(1, data + "\r\n")) return 0;
      if (sysop >= 0) WriteAll(sysop, data);
    }
    if (fds[1].revents == 0) continue;
    if (sysop < 0) {
      sysop = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (sysop >= 0) WriteAll(sysop, "plain echo ready\r\n");
    } else if (!ReadSome(sysop, data)) {
      ::close(sysop);
      sysop = -1;
    } else {
      if (!WriteAll(1, data + "\r\n")) return 0;
      WriteAll(sysop, data);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string where, listen;
  bool telnet = false, keyboard = false, likeDoor = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--relay" && i + 1 < argc) return Relay(argv[i + 1]);
    if (arg == "--listen" && i + 1 < argc) {
      listen = argv[++i];
    } else if (arg == "--com" && i + 1 < argc) {
      const std::string binding = argv[++i];
      if (binding.rfind("1=", 0) == 0) where = binding.substr(2);
    } else if (arg == "--telnet") {
      telnet = true;
    } else if (arg == "--keyboard") {
      keyboard = true;
    } else if (arg == "--like-door") {
      likeDoor = true;
    }
  }
  if (likeDoor && (!listen.empty() || keyboard)) {
    std::fprintf(stderr, "plain-echo: --like-door goes with neither --listen nor --keyboard\n");
    return 2;
  }
  if (where == "stdio" && !listen.empty()) return Listen(listen);
  int line = -1;
  if (where.rfind("fd:", 0) == 0) {
    line = std::atoi(where.c_str() + 3);
  } else if (!where.empty()) {
    line = ::open(where.c_str(), O_RDWR | O_NOCTTY);
    if (line >= 0) MakeRaw(line);
  }
  if (line < 0) {
    std::fprintf(stderr, "plain-echo: no line (--com 1=WHERE)\n");
    return 2;
  }
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty >= 0) {
    MakeRaw(tty);
    WriteAll(tty, "plain echo ready\r\n");
  }
  if (likeDoor) return LikeDoor(line, tty, telnet);

  TelnetStrip strip;
  char buffer[4096];
  for (;;) {
    if (keyboard && tty >= 0) {
      pollfd fds[2] = {{line, POLLIN, 0}, {tty, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      std::string keys;
      if (fds[1].revents != 0) {
        if (!ReadSome(tty, keys)) break;
        if (!WriteAll(line, keys + "\r\n") || !WriteAll(tty, keys)) break;
      }
      if (fds[0].revents == 0) continue;
    }
    const ssize_t n = ::read(line, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string data = telnet ? strip.Data(buffer, static_cast<std::size_t>(n))
                                    : std::string(buffer, static_cast<std::size_t>(n));
    if (data.empty()) continue;
    if (!WriteAll(line, data + "\r\n")) break;
    if (tty >= 0) WriteAll(tty, data);
  }
  return 0;
}
