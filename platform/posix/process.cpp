// The command interpreter as a child on the sysop's terminal.
#include "platform/posix/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ascii.h"
#include "platform/posix/clock.h"
#include "platform/posix/descriptor_line.h"
#include "platform/posix/transcript.h"

namespace posix {
namespace {

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text a shell should run for a DOS command line, "" for an interactive one.
std::string ShellText(const std::string& command) {
  std::string text = Trim(command);
  const std::string upper = platform::AsciiUpper(text);
  if (upper == "COMMAND" || upper == "COMMAND.COM") return {};
  for (const char* prefix : {"COMMAND /C ", "COMMAND.COM /C "}) {
    if (upper.rfind(prefix, 0) == 0) return Trim(text.substr(std::strlen(prefix)));
  }
  return text;
}

// Gives the terminal's foreground to a process group; SIGTTOU would stop a
// background caller, so it is held off meanwhile.
void Foreground(int fd, pid_t group) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  ::tcsetpgrp(fd, group);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

bool RunShellOn(LocalTerminal& terminal, const std::string& command, std::string& error,
                const std::function<bool()>& endShell, int wakeFd) {
  const char* env = std::getenv("SHELL");
  const std::string shell = env && *env ? env : "/bin/sh";
  const std::string text = ShellText(command);
  std::vector<std::string> args{shell};
  if (text.empty()) {
    args.push_back("-i");
  } else {
    args.push_back("-c");
    args.push_back(text);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int report[2];  // the child's exec error, if any; closes on a good exec
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("cannot start ") + shell + ": " + std::strerror(errno);
    return false;
  }
  const int tty = terminal.descriptor();
  const pid_t ownGroup = ::getpgrp();
  const bool wasForeground = ::tcgetpgrp(tty) == ownGroup;
  terminal.Suspend();

  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start ") + shell + ": " + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    terminal.Resume();
    return false;
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls from here to exec.
    ::setpgid(0, 0);
    if (wasForeground) Foreground(tty, ::getpid());
    for (int sig :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
      ::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(tty, 2);
    // The caller's line and every other descriptor stay with the door.
    const int keep = report[1];
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep - 1), 0);
    ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
    if (std::strchr(argv[0], '/')) {
      ::execv(argv[0], argv.data());
    } else {
      ::execvp(argv[0], argv.data());
    }
    const int err = errno;
    [[maybe_unused]] ssize_t n = ::write(keep, &err, sizeof err);
    ::_exit(127);
  }

  ::close(report[1]);
  ::setpgid(pid, pid);
  if (wasForeground) Foreground(tty, pid);
  int execError = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);

  // The shell's end and the door's signals are both waited for: the BBS
  // hanging up or asking the door to stop must not wait for the sysop to
  // leave the shell. The shell is then hung up as by its terminal, and
  // killed if it lingers.
  constexpr double kHangUpGrace = 2.0;
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // -1 on an old kernel
  double killAt = -1;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WUNTRACED | WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done == pid && WIFSTOPPED(status)) {
      // A stopped shell would leave the door waiting for ever. In the
      // terminal's foreground it can go on; in the background it would only
      // stop again on its first read.
      ::kill(-pid, wasForeground && killAt < 0 ? SIGCONT : SIGKILL);
      continue;
    }
    if (done != 0) break;  // ended, or nothing left to wait for
    if (killAt < 0 && endShell && endShell()) {
      ::kill(-pid, SIGHUP);
      ::kill(-pid, SIGCONT);
      killAt = MonotonicSeconds() + kHangUpGrace;
    } else if (killAt >= 0 && MonotonicSeconds() >= killAt) {
      ::kill(-pid, SIGKILL);
    }
    pollfd fds[2] = {{exited, POLLIN, 0}, {killAt < 0 ? wakeFd : -1, POLLIN, 0}};
    // Without a process descriptor the end is seen at the next look.
    ::poll(fds, 2, exited >= 0 && killAt < 0 ? 1000 : 100);
  }
  if (exited >= 0) ::close(exited);
  if (wasForeground) Foreground(tty, ownGroup);
  terminal.Resume();

  if (got == static_cast<ssize_t>(sizeof execError)) {
    error = "cannot run " + shell + ": " + std::strerror(execError);
    return false;
  }
  return true;
}

LocalTerminal* PosixProcess::ShellTerminal(std::string& why) {
  LocalTerminal* terminal = host_.ShellTerminal();
  // An attached sysop's client is not a terminal the shell can be given.
  if (!terminal || terminal->Gone()) {
    why = "the shell runs only on the door's own terminal";
    return nullptr;
  }
  why.clear();
  return terminal;
}

bool PosixProcess::CanRunCommandInterpreter(std::string& why) {
  return ShellTerminal(why) != nullptr;
}

bool PosixProcess::RunCommandInterpreter(const std::string& command, std::string& error) {
  LocalTerminal* terminal = ShellTerminal(error);
  if (!terminal) return false;
  host_.SendEverything();
  // The shell starts on a clean terminal; the door's screen is painted
  // again from its cells afterwards.
  terminal->Write("\x1b[0m\x1b[H\x1b[2J");
  const int wakeFd = host_.SignalDescriptor();
  const bool ran = RunShellOn(
      *terminal, command, error, [this] { return StopRequested() || BbsHungUp(); }, wakeFd);
  host_.ShellEnded();
  return ran;
}

void PosixProcess::CouldNotRun(platform::RunFailure why, const std::string& reason) {
  switch (why) {
    case platform::RunFailure::kConfiguration:
      exitStatus_ = kExitNoConfiguration;
      break;
    case platform::RunFailure::kDropFile:
      exitStatus_ = kExitDropFile;
      break;
    case platform::RunFailure::kLine:
      exitStatus_ = kExitLine;
      break;
    case platform::RunFailure::kNoSysopSide:
      exitStatus_ = kExitNoSysopSide;
      break;
  }
  failure_ = Cp437AsUtf8(reason);
}

void PosixProcess::SetPager(std::string command, std::string directory, std::string socket) {
  pager_ = std::move(command);
  pagerDirectory_ = std::move(directory);
  pagerSocket_ = std::move(socket);
}

bool PosixProcess::PageSysop(const std::string& node, const std::string& caller,
                             const std::string& sysop, std::string& error) {
  if (pager_.empty()) return true;
  const pid_t pid = StartDetached(pager_,
                                  {{"TALKDOOR_NODE", Cp437AsUtf8(node)},
                                   {"TALKDOOR_CALLER", Cp437AsUtf8(caller)},
                                   {"TALKDOOR_SYSOP", Cp437AsUtf8(sysop)},
                                   {"TALKDOOR_DIR", pagerDirectory_},
                                   {"TALKDOOR_SOCKET", pagerSocket_}},
                                  error);
  if (pid < 0) return false;
  pagers_.Add(pid);
  return true;
}

void PosixProcess::EndProcess() {
  host_.SendEverything();
  throw platform::ProcessEnded();
}

}  // namespace posix
