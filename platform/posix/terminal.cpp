// The controlling terminal's mode, and its restoration.
#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace posix {
namespace {

// exit() and crash handlers cannot be handed the terminal, so its saved mode
// is kept here while it is raw.
volatile sig_atomic_t rawFd = -1;
// Holds a mode to go back to only while rawFd is not -1. Raw fills it before setting rawFd, so a
// crash between the two steps never restores a half-written mode.
termios rawSaved;
bool exitHookInstalled = false;

constexpr char kReset[] = "\x1b[0m\r\n";

void RestoreNow() {
  const int fd = rawFd;
  if (fd < 0) return;
  // Cleared before the restoring, so a second pass, such as exit after a crash handler or the
  // destructor's Suspend, finds nothing left to do.
  rawFd = -1;
  ::tcsetattr(fd, TCSANOW, &rawSaved);
  [[maybe_unused]] ssize_t n = ::write(fd, kReset, sizeof kReset - 1);
}

void AtExit() {
  RestoreNow();
}

// SA_RESETHAND: the signal's default action runs when it is raised again.
void OnCrash(int sig) {
  RestoreNow();
  ::raise(sig);
}

void InstallCrashRestore() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    // Leave a sanitizer's or debugger's own handler alone.
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER leaves the signal unblocked inside OnCrash, so its raise takes effect there and
    // then.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &action, nullptr);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  // Character devices match by the device they stand for, so two different nodes for one serial
  // port count as the same; other files need the same inode on the same file system.
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `where` (a --com binding) is the terminal `tty`.
bool IsTheTerminal(const std::string& where, const struct stat& tty) {
  struct stat st {};
  if (where == "/dev/tty") return true;
  if (where.rfind("fd:", 0) == 0) {
    const int fd = std::atoi(where.c_str() + 3);
    return ::fstat(fd, &st) == 0 && SameFile(st, tty);
  }
  return ::stat(where.c_str(), &st) == 0 && SameFile(st, tty);
}

}  // namespace

bool IsACallersLine(const Options& options, int fd) {
  struct stat target {};
  if (::fstat(fd, &target) != 0) return false;
  for (int n = 1; n <= 4; ++n) {
    const std::string where = options.Where(n);
    if (where == "stdio") {
      // A stdio binding covers both directions, so a match with either descriptor is enough.
      for (const int stdio : {0, 1}) {
        struct stat st {};
        if (::fstat(stdio, &st) == 0 && SameFile(st, target)) return true;
      }
    } else if (where == "/dev/tty" ? ::isatty(fd) == 1 : IsTheTerminal(where, target)) {
      return true;  // (the controlling terminal: any terminal may be it)
    }
  }
  return false;
}

// Returns a terminal already in raw mode, or null with the reason in why. Every refusal comes
// before Raw, so a refused terminal keeps its mode.
std::unique_ptr<LocalTerminal> LocalTerminal::Open(const Options& options, std::string& why) {
  for (int n = 1; n <= 4; ++n) {
    if (options.com[n] == "stdio") {
      why = "COM" + std::to_string(n) + " is standard input and output";
      return nullptr;
    }
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("no controlling terminal (") + std::strerror(errno) + ")";
    return nullptr;
  }
  struct stat tty {};
  termios saved{};
  if (::fstat(fd, &tty) != 0 || ::tcgetattr(fd, &saved) != 0) {
    why = std::string("the controlling terminal cannot be used (") + std::strerror(errno) + ")";
    ::close(fd);
    return nullptr;
  }
  for (int n = 1; n <= 4; ++n) {
    if (IsTheTerminal(options.Where(n), tty)) {
      why = "COM" + std::to_string(n) + " is the controlling terminal";
      ::close(fd);
      return nullptr;
    }
  }
  std::unique_ptr<LocalTerminal> terminal(new LocalTerminal(fd, saved));
  terminal->Raw();
  return terminal;
}

LocalTerminal::LocalTerminal(int fd, const termios& saved) : fd_(fd), saved_(saved) {}

LocalTerminal::~LocalTerminal() {
  // Must come before the close, since restoring the mode needs the descriptor. It does nothing
  // when the terminal is already suspended.
  Suspend();
  ::close(fd_);
}

void LocalTerminal::Raw() {
  // Built from the saved mode each time, never from the current one, so repeated calls end in the
  // same settings.
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Without ICANON keys arrive one by one, and without ISIG Ctrl+C and Ctrl+Z arrive as bytes
  // instead of raising signals.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  rawSaved = saved_;
  rawFd = fd_;
  if (!exitHookInstalled) {
    std::atexit(AtExit);
    InstallCrashRestore();
    exitHookInstalled = true;
  }
  ::tcsetattr(fd_, TCSAFLUSH, &raw);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

// Bytes still in held_ stay there, and go out with the next Drain, Offer or Write.
void LocalTerminal::Suspend() {
  if (rawFd != fd_) return;
  rawFd = -1;
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  ::tcsetattr(fd_, TCSADRAIN, &saved_);
}

void LocalTerminal::Resume() {
  if (gone_ || rawFd == fd_) return;
  Raw();
}

bool LocalTerminal::IsRaw() const {
  return rawFd == fd_;
}

// Sets the mode anew even though rawFd already says raw, for settings changed from outside; Resume
// would return early here. Raw's TCSAFLUSH discards input not yet read.
void LocalTerminal::RawAgain() {
  if (!gone_ && rawFd == fd_) Raw();
}

bool LocalTerminal::Size(int& rows, int& cols) const {
  winsize size{};
  // A size of zero means the terminal does not know it; rows and cols are then left untouched.
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  cols = size.ws_col;
  return true;
}

void LocalTerminal::Offer(const std::string& bytes) {
  if (gone_) return;
  held_ += bytes;
  Drain();
}

// True when nothing is left to write, which includes a terminal that is gone, as its held bytes
// are dropped.
bool LocalTerminal::Drain() {
  while (!gone_ && !held_.empty()) {
    const ssize_t n = ::write(fd_, held_.data(), held_.size());
    if (n > 0) {
      held_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return false;
    } else {
      gone_ = true;
    }
  }
  if (gone_) held_.clear();
  return held_.empty();
}

bool LocalTerminal::Write(const std::string& text) {
  if (gone_) return false;
  // Held bytes go first, so output keeps the order in which it was given.
  const std::string bytes = std::exchange(held_, std::string()) + text;
  std::size_t done = 0;
  int stalls = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      stalls = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A terminal that takes nothing for seconds (output stopped) loses the
      // rest; the door does not hang on it.
      pollfd out{fd_, POLLOUT, 0};
      // Four waits of 500 ms without progress, about 2 seconds, give up; any byte taken starts the
      // count again. A wait cut short by a signal counts too, so it can end sooner. The terminal
      // is not marked gone, and later writes try again.
      if (::poll(&out, 1, 500) <= 0 && ++stalls >= 4) return false;
      continue;
    }
    gone_ = true;
    return false;
  }
  return true;
}

}  // namespace posix
