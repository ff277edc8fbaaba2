// The self-pipe for signals.
#include "platform/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace posix {
namespace {

// A handler cannot be given context: the pipe's write end is the one thing
// it knows.
volatile sig_atomic_t pipeWrite = -1;

// Every signal whose default would end the door (short of the faults a
// crash raises: SIGSEGV, SIGABRT, ...) ends it the way SIGTERM does, so the
// terminal gets its own mode back and the log its exit record: a shell's
// Ctrl+\, a BBS's SIGUSR1, a timer's SIGALRM, a CPU limit's SIGXCPU.
constexpr int kStopping[] = {SIGTERM,   SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT};
constexpr int kHandled[] = {SIGHUP,  SIGWINCH, SIGTSTP, SIGCONT,  SIGTERM,   SIGINT,
                            SIGQUIT, SIGUSR1,  SIGUSR2, SIGALRM,  SIGVTALRM, SIGPROF,
                            SIGXCPU, SIGPOLL,  SIGPWR,  SIGSTKFLT};

bool Stops(int sig) {
  for (const int stopping : kStopping) {
    if (sig == stopping) return true;
  }
  return false;
}
struct sigaction previous[sizeof kHandled / sizeof kHandled[0]];
struct sigaction previousPipe;
struct sigaction previousFileSize;

}  // namespace

void SignalPipe::OnSignal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  pending_ = 1;
  if (pipeWrite >= 0) {
    [[maybe_unused]] ssize_t n = ::write(pipeWrite, &byte, 1);
  }
  errno = saved;
}

SignalPipe::SignalPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
  }
  read_ = fds[0];
  write_ = fds[1];
  pipeWrite = write_;

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) {
    ::sigaction(kHandled[i], &action, &previous[i]);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previousPipe);
  // A log write past the file size limit fails (EFBIG) instead of killing
  // the door in the middle of a chat.
  ::sigaction(SIGXFSZ, &ignore, &previousFileSize);
}

SignalPipe::~SignalPipe() {
  for (std::size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) {
    ::sigaction(kHandled[i], &previous[i], nullptr);
  }
  ::sigaction(SIGPIPE, &previousPipe, nullptr);
  ::sigaction(SIGXFSZ, &previousFileSize, nullptr);
  pipeWrite = -1;
  ::close(read_);
  ::close(write_);
}

SignalPipe::Arrived SignalPipe::Drain() {
  Arrived arrived;
  if (!pending_) return arrived;
  pending_ = 0;  // before the read: a signal from now on is read next time
  unsigned char bytes[64];
  for (;;) {
    const ssize_t n = ::read(read_, bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == SIGHUP) arrived.hangup = true;
      if (Stops(bytes[i])) arrived.stop = true;
      if (bytes[i] == SIGWINCH) arrived.resized = true;
      if (bytes[i] == SIGTSTP) arrived.suspend = true;
      if (bytes[i] == SIGCONT) arrived.resumed = true;
    }
  }
  return arrived;
}

void SignalPipe::StopHere() {
  struct sigaction standard {
  }, mine{};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(SIGTSTP, &standard, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);  // stopped here until SIGCONT (no-op in an orphaned process group)
  ::sigaction(SIGTSTP, &mine, nullptr);
}

void SignalPipe::RestoreInChild() const {
  for (std::size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) {
    ::sigaction(kHandled[i], &previous[i], nullptr);
  }
  ::sigaction(SIGPIPE, &previousPipe, nullptr);
  ::sigaction(SIGXFSZ, &previousFileSize, nullptr);
}

}  // namespace posix
