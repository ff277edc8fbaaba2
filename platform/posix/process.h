// Process services of the real machine: the command tail, the sysop's shell
// run on the local terminal, stop requests, and the end of the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/notify.h"
#include "platform/posix/terminal.h"

namespace posix {

// Runs the sysop's $SHELL (else /bin/sh) on the terminal in its own mode, in
// the terminal's foreground, and waits for it. "COMMAND" is an interactive
// shell; "COMMAND /C text" and any other text run that text. False with a
// reason when it cannot be started. While it waits, `endShell` is asked
// whenever `wakeFd` is readable (and now and then): true hangs the shell up.
bool RunShellOn(LocalTerminal& terminal, const std::string& command, std::string& error,
                const std::function<bool()>& endShell = {}, int wakeFd = -1);

// The exit statuses of the ends that mean the door could not run (0 is
// every end of a chat, 1 a machine that cannot be set up, 2 a bad command line).
constexpr int kExitNoConfiguration = 3;
constexpr int kExitDropFile = 4;
constexpr int kExitLine = 5;
constexpr int kExitNoSysopSide = 6;

// What the process services need of the machine they run on.
class ProcessHost {
 public:
  virtual ~ProcessHost() = default;
  // The sysop's screens and the caller's lines brought up to date (before a
  // shell takes the terminal, and at the end).
  virtual void SendEverything() = 0;
  // The sysop's terminal a shell would run on; null when there is none.
  virtual LocalTerminal* ShellTerminal() = 0;
  // A shell has ended: the terminal shows something else now.
  virtual void ShellEnded() = 0;
  virtual bool StopRequested() = 0;
  // Readable when a signal arrived, or -1.
  virtual int SignalDescriptor() = 0;
};

class PosixProcess : public platform::Process {
 public:
  PosixProcess(std::string commandTail, std::string dropFile, ProcessHost& host)
      : tail_(std::move(commandTail)), dropFile_(std::move(dropFile)), host_(host) {}

  std::string CommandTail() override { return tail_; }
  std::string DropFile() override { return dropFile_; }
  platform::DropStandIns StandIns() override { return standIns_; }
  void SetStandIns(platform::DropStandIns standIns) { standIns_ = std::move(standIns); }
  bool RunCommandInterpreter(const std::string& command, std::string& error) override;
  bool CanRunCommandInterpreter(std::string& why) override;
  bool StopRequested() override { return host_.StopRequested(); }
  void SetOutputWaitCheck(std::function<bool()> check) override {
    outputWaitCheck_ = std::move(check);
  }
  // A wait for room in the caller's line may go on (SetOutputWaitCheck).
  bool OutputMayWait() const { return !outputWaitCheck_ || outputWaitCheck_(); }
  [[noreturn]] void EndProcess() override;
  void CouldNotRun(platform::RunFailure why, const std::string& reason) override;
  void RanWithTrouble(const std::string& text) override { troubles_.push_back(text); }
  bool PageSysop(const std::string& node, const std::string& caller, const std::string& sysop,
                 std::string& error) override;

  // --notify: the command that pages the sysop, and where the door serves
  // its sysop side; an empty command pages nobody.
  void SetPager(std::string command, std::string directory, std::string socket);
  // Collects a pager that has ended; never waits.
  void ReapPager() { pagers_.Reap(); }

  // 0, or the status of an end that means the door could not run, and why.
  int exitStatus() const { return exitStatus_; }
  const std::string& failure() const { return failure_; }
  const std::vector<std::string>& troubles() const { return troubles_; }

 private:
  // The terminal a shell would run on, or null with the reason.
  LocalTerminal* ShellTerminal(std::string& why);

  std::string tail_;
  std::string dropFile_;
  platform::DropStandIns standIns_;
  ProcessHost& host_;
  std::function<bool()> outputWaitCheck_;
  int exitStatus_ = 0;
  std::string failure_;
  std::vector<std::string> troubles_;
  std::string pager_, pagerDirectory_, pagerSocket_;
  DetachedChildren pagers_;
};

}  // namespace posix
