// The sysop's side of the attach socket: connect, hand the terminal over in
// raw mode, show the door's screen, send the keys, and give the terminal
// back on every way out.
#include "platform/posix/attach_client.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/cp437.h"
#include "platform/posix/alternate_screen.h"
#include "platform/posix/attach_frames.h"
#include "platform/posix/attach_list.h"
#include "platform/posix/clock.h"
#include "platform/posix/console_driver.h"
#include "platform/posix/machine.h"
#include "platform/posix/options.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal.h"
#include "platform/posix/untrusted_peer.h"

namespace posix {
namespace {

// Puts a terminal in the place of a door's local screen and keyboard, over a Unix socket in the
// current directory. RunAttach settles on a node, connects, checks who is listening, and only then
// opens the terminal and sends its description. Once the door accepts, one poll loop carries both
// directions. Output frames are converted to code page 437, written to a private console screen
// and painted from there, while keys and size changes go back as frames. A single FrameReader
// serves the greeting and the loop, so output that arrives along with the acceptance is kept.
constexpr double kAnswerSeconds = 5;  // for the door to accept or refuse
// Past this the client stops waiting for the door to close and counts as detached all the same.
// The loop wakes every 100 ms meanwhile, so a silent door holds the sysop for about 2.1 seconds.
constexpr double kLeaveSeconds = 2;   // for the door's last output after a detach

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

// The node to attach to; "" with the reason in `error` when it is not clear.
std::string ChooseNode(const std::string& program, const std::string& option,
                       const std::string& given, const attach::NodeRule& nodeOf,
                       std::string& error) {
  if (!given.empty()) {
    std::string node = nodeOf(given);
    if (node.empty()) error = "'" + given + "' names no node";
    return node;
  }
  const std::vector<std::string> nodes = NodesServedHere();
  if (nodes.size() == 1) return nodes[0];
  if (nodes.empty()) {
    error = "no door here serves an attach socket (no TALKDOOn.SOCK in " + CurrentDirectory() +
            "); run " + program + " " + option + " in the node's directory";
    return {};
  }
  // Several: who is in chat where, so the sysop can choose.
  std::fputs(FormatListing(ListNodes()).c_str(), stdout);
  error = "doors on " + std::to_string(nodes.size()) +
          " nodes serve attach sockets here: say which, e.g. " + program + " " + option + " " +
          nodes[0];
  return {};
}

// A connected socket to the door of `node`, or -1 with the reason.
int Connect(const std::string& node, std::string& error) {
  const std::string name = attach::SocketName(node);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path has to keep room for the closing zero, which the zeroed addr supplies. With its 108
  // bytes on Linux a name of 107 fits and one of 108 is turned down.
  if (name.size() >= sizeof addr.sun_path) {
    error = name + ": the name is too long for a socket";
    return -1;
  }
  std::memcpy(addr.sun_path, name.data(), name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  // Kept before close(), which may set errno itself; the messages below depend on the error from
  // connect().
  const int err = errno;
  ::close(fd);
  if (err == ENOENT) {
    error = "no door on node " + node + " here: there is no " + name + " in " + CurrentDirectory() +
            " (a door serves it only while it runs without a terminal)";
  } else if (err == ECONNREFUSED) {
    error =
        "the door on node " + node + " is not running (" + name + " is left from an earlier run)";
  } else {
    error = "cannot reach the door on node " + node + ": " + std::strerror(err);
  }
  return -1;
}

// Small frames to the door, which reads them at once; false when it has gone.
bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  const double until = MonotonicSeconds() + kAnswerSeconds;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed door into an EPIPE error, so the result is false here
    // and not a SIGPIPE that would end the program with the terminal still in raw mode. A send may
    // take only part of the bytes; `done` marks where the next one starts.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && MonotonicSeconds() < until) {
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

// Frames means the connection is still open, even if nothing new came or only part of a frame did.
// After Closed the reader may still hold whole frames, so callers empty it before they act on the
// close.
enum class Reading { Frames, Closed };

// Reads what the door sent into `reader`; Closed once the door has closed.
Reading ReadDoor(int fd, attach::FrameReader& reader) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      // Less than asked for is all there was: the next poll says when more
      // comes, or that the door has closed.
      if (static_cast<std::size_t>(n) < sizeof buffer) return Reading::Frames;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Reading::Frames;
    return Reading::Closed;  // EOF, or ECONNRESET after a refusal
  }
}

// The door's first frame: accepted, or refused with the reason.
bool Greeted(int fd, attach::FrameReader& reader, const std::string& node, std::string& error) {
  const double until = MonotonicSeconds() + kAnswerSeconds;
  for (bool closed = false;;) {
    char type = 0;
    std::string payload;
    // The reader is asked before `closed` is looked at: a door that refuses and closes at once
    // delivers both in one ReadDoor, and its reason must win over "closed the connection".
    if (reader.Next(type, payload)) {
      if (type == attach::kAccepted) return true;
      error = type == attach::kRefused ? payload : "the door on node " + node + " said no";
      return false;
    }
    if (closed) {
      error = "the door on node " + node + " closed the connection";
      return false;
    }
    const double left = until - MonotonicSeconds();
    pollfd in{fd, POLLIN, 0};
    // The added millisecond rounds the wait up. With 0.0004 s left the product is cut to 0, and
    // poll(0) would return at once and report a timeout too early. An interrupted poll gives -1,
    // not 0, so the loop reads, finds nothing and waits again.
    if (left <= 0 || ::poll(&in, 1, static_cast<int>(left * 1000) + 1) == 0) {
      error = "the door on node " + node + " did not answer";
      return false;
    }
    closed = ReadDoor(fd, reader) == Reading::Closed;
  }
}

// Decides what RunAttach does on the way out: whether the painter still has to move the cursor off
// the screen, and which message follows. TerminalGone prints none, as there is nobody left to read
// it.
enum class Ending { Detached, DoorEnded, Interrupted, TerminalGone };

}  // namespace

// The state of a half-read character (code_, needed_) and of a half-read sequence (held_) outlives
// the call, so one object must see the whole stream in order. What is still held at the end of a
// call comes out only with later bytes.
std::string DoorScreenText::Convert(std::string_view bytes) {
  std::string out;
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (needed_ > 0) {
      if ((b & 0xC0) == 0x80) {
        // Each continuation byte adds six bits. For E2 96 88, code_ goes from 0x2 to 0x96 to
        // 0x2588, and needed_ from 2 to 0.
        code_ = code_ << 6 | (b & 0x3F);
        if (--needed_ > 0) continue;
        std::uint8_t ch = platform::UnicodeToCp437(code_);
        // Glyphs of these bytes never stand in the door's cells.
        if (ch < 0x20 && std::strchr("\a\b\t\n\r\x1b", ch) != nullptr) ch = '?';
        // Values below 0x80 can come only from overlong forms here, since plain ASCII takes the
        // branch further down. E0 80 9B decodes to 0x1B and becomes '?', so no escape gets in that
        // way.
        Take(code_ < 0x80 || code_ > 0x10FFFF ? '?' : ch, out);
        continue;
      }
      needed_ = 0;
      Take('?', out);  // cut short; this byte starts afresh
    }
    if (b < 0x80) {
      Take(b, out);
    } else if (b >= 0xC2 && b < 0xE0) {
      code_ = b & 0x1F;
      needed_ = 1;
    } else if (b >= 0xE0 && b < 0xF0) {
      code_ = b & 0x0F;
      needed_ = 2;
    } else if (b >= 0xF0 && b < 0xF5) {
      code_ = b & 0x07;
      needed_ = 3;
    } else {
      Take('?', out);
    }
  }
  return out;
}

// Holds back ESC, '[' and digits until the next byte shows what they begin. ESC [ 1 2 X comes out
// as ESC [ K, with the count dropped. In ESC [ 1 ; 3 1 m the ';' ends the match, so what was held
// goes out unchanged and the rest follows directly.
void DoorScreenText::Take(std::uint8_t ch, std::string& out) {
  constexpr std::size_t kMaxHeld = 8;
  if (held_.empty()) {
    if (ch == 0x1B) {
      held_ = "\x1b";
    } else {
      out += static_cast<char>(ch);
    }
    return;
  }
  if (held_.size() == 1 && ch == '[') {
    held_ += '[';
    return;
  }
  // The limit keeps held_ from growing with an endless run of digits: ESC, '[' and six digits fill
  // it, and a seventh digit releases them all.
  if (held_.size() >= 2 && ch >= '0' && ch <= '9' && held_.size() < kMaxHeld) {
    held_ += static_cast<char>(ch);
    return;
  }
  if (held_.size() >= 2 && ch == 'X') {
    out += "\x1b[K";
    held_.clear();
    return;
  }
  out += held_;
  held_.clear();
  // held_ is empty now, so this goes one level deep at most. The byte has to be looked at again
  // because it may be an ESC that starts a new sequence.
  Take(ch, out);
}

int RunAttach(const std::string& program, const std::string& given, const attach::NodeRule& nodeOf,
              bool watch) {
  const std::string option = watch ? "--watch" : "--attach";
  auto fail = [&](const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), EscapedForTerminal(error).c_str());
    return 1;
  };
  std::string error;
  const std::string node = ChooseNode(program, option, given, nodeOf, error);
  if (node.empty()) return fail(error);
  const int fd = Connect(node, error);
  if (fd < 0) return fail(error);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // In a directory others can write, someone else may listen in the door's
  // place: nothing is sent (the sysop's keys least of all) to a stranger.
  if (!PeerIsUserOrRoot(fd, ::geteuid(), error)) {
    return fail(attach::SocketName(node) + " is " + error + ": not attaching");
  }

  SignalPipe signals;
  std::string why;
  std::unique_ptr<LocalTerminal> terminal = LocalTerminal::Open(Options{}, why);
  if (!terminal) return fail(option + " needs a terminal: " + why);
  int rows = ConsoleDriver::kRows, cols = ConsoleDriver::kCols;
  terminal->Size(rows, cols);
  const char* term = std::getenv("TERM");
  const bool utf8 = Utf8Locale();
  attach::FrameReader reader;
  // A door that refuses may have closed before the hello is through: its
  // answer is read all the same.
  SendAll(fd, attach::Frame(watch ? attach::kWatch : attach::kHello,
                            attach::DescribeTerminal(rows, cols, utf8, term ? term : "")));
  if (!Greeted(fd, reader, node, error)) {
    terminal.reset();  // the terminal's own mode back before the message
    return fail(error);
  }

  // The door's screen on the alternate screen: leaving gives the sysop
  // their shell's screen back, and the message goes below it.
  const AlternateScreen alternate = AlternateScreenFor(term ? term : "");
  terminal->Write(alternate.enter);

  DoorScreenText text;
  ConsoleDriver screen;
  TerminalPainter painter(utf8);
  painter.SetTerminalSize(rows, cols);
  auto show = [&](const std::string& bytes) { screen.Write(text.Convert(bytes)); };
  auto paint = [&] {
    const std::string painting = painter.Render(screen);
    if (!painting.empty()) terminal->Write(painting);
  };
  // Stopped as full-screen programs stop (a watcher's Ctrl+Z, or SIGTSTP):
  // the shell's screen and the terminal's own mode back meanwhile, the
  // door's screen painted whole again after. The door lets go of a watcher
  // that stays stopped while the chat goes on.
  auto stopForJobControl = [&] {
    paint();
    terminal->Write(painter.Leave(screen));
    terminal->Write(alternate.leave);
    terminal->Suspend();
    signals.StopHere();
    terminal->Resume();
    terminal->Write(alternate.enter);
    if (terminal->Size(rows, cols)) {
      painter.SetTerminalSize(rows, cols);
      SendAll(fd, attach::Frame(attach::kSize, attach::DescribeSize(rows, cols)));
    }
    painter.Invalidate();
  };
  Ending ending = Ending::DoorEnded;
  bool detaching = false;
  double detachedAt = 0;
  for (bool running = true; running;) {
    char type = 0;
    std::string payload;
    while (reader.Next(type, payload)) {
      if (type == attach::kOutput) show(payload);
    }
    paint();
    pollfd fds[3] = {{detaching ? -1 : terminal->descriptor(), POLLIN, 0},
                     {fd, POLLIN, 0},
                     {signals.descriptor(), POLLIN, 0}};
    const int timeout = detaching ? 100 : -1;
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) break;

    if (fds[2].revents) {
      const SignalPipe::Arrived arrived = signals.Drain();
      if (arrived.stop || arrived.hangup) {
        ending = arrived.hangup ? Ending::TerminalGone : Ending::Interrupted;
        break;
      }
      if (arrived.suspend) stopForJobControl();
      if (arrived.resumed && terminal->IsRaw()) {
        // Stopped by SIGSTOP: the shell may have put its own mode on the
        // terminal meanwhile.
        terminal->RawAgain();
        painter.Invalidate();
      }
      if (arrived.resized && terminal->Size(rows, cols)) {
        painter.SetTerminalSize(rows, cols);
        SendAll(fd, attach::Frame(attach::kSize, attach::DescribeSize(rows, cols)));
      }
    }
    if (fds[0].revents) {
      char buffer[1024];
      const ssize_t n = ::read(terminal->descriptor(), buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        ending = Ending::TerminalGone;
        break;
      }
      if (n > 0) {
        std::string keys(buffer, static_cast<std::size_t>(n));
        const std::size_t cut = keys.find(kDetachKey);
        if (cut != std::string::npos) keys.resize(cut);
        // A watcher's keys stay here: only Ctrl+] and Ctrl+Z mean anything.
        if (!keys.empty() && !watch) SendAll(fd, attach::Frame(attach::kKeys, keys));
        const bool stop = watch && keys.find(kStopKey) != std::string::npos;
        if (cut != std::string::npos) {
          SendAll(fd, attach::Frame(attach::kDetach, ""));
          detaching = true;
          detachedAt = MonotonicSeconds();
        } else if (stop) {
          stopForJobControl();
        }
      }
    }
    if (fds[1].revents && ReadDoor(fd, reader) == Reading::Closed) {
      while (reader.Next(type, payload)) {
        if (type == attach::kOutput) show(payload);
      }
      ending = detaching ? Ending::Detached : Ending::DoorEnded;
      running = false;
    }
    if (detaching && running && MonotonicSeconds() - detachedAt > kLeaveSeconds) {
      ending = Ending::Detached;
      running = false;
    }
  }

  paint();
  const std::string shownNode = EscapedForTerminal(node);  // a socket's name may carry anything
  // After a detach or the door's end the door's last output has put the
  // cursor below the screen already.
  const bool below = ending == Ending::Detached || ending == Ending::DoorEnded;
  terminal->Write(below ? std::string("\x1b[0m") : painter.Leave(screen));
  terminal->Write(alternate.leave);
  terminal.reset();
  switch (ending) {
    case Ending::Detached:
      std::fprintf(stderr, "%s: detached from node %s (%s %s %s to come back)\n", program.c_str(),
                   shownNode.c_str(), program.c_str(), option.c_str(), shownNode.c_str());
      break;
    case Ending::DoorEnded:
      if (watch) {
        // The door also lets go of a watcher that stops reading (stopped, say).
        std::fprintf(stderr,
                     "%s: no longer watching node %s (the door ended, or let go of a "
                     "watcher that stopped reading)\n",
                     program.c_str(), shownNode.c_str());
      } else {
        std::fprintf(stderr, "%s: the door on node %s has ended\n", program.c_str(),
                     shownNode.c_str());
      }
      break;
    case Ending::Interrupted:
      std::fprintf(stderr, "%s: detached from node %s\n", program.c_str(), shownNode.c_str());
      break;
    case Ending::TerminalGone:
      break;
  }
  return 0;
}

}  // namespace posix
