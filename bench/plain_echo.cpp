// The yardstick for the door's echo: started as the door is (--com 1=WHERE
// [--telnet] NODE, the sysop's terminal as its controlling terminal), it
// sends every byte that arrives back to the line with CR LF and shows it on
// the terminal, and does nothing else.
#include <fcntl.h>
#include <poll.h>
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

}  // namespace

int main(int argc, char** argv) {
  std::string where;
  bool telnet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--com" && i + 1 < argc) {
      const std::string binding = argv[++i];
      if (binding.rfind("1=", 0) == 0) where = binding.substr(2);
    } else if (arg == "--telnet") {
      telnet = true;
    }
  }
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

  TelnetStrip strip;
  char buffer[4096];
  for (;;) {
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
