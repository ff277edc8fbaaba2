// The real machine: every service of platform.h assembled from the command
// line's options: DOS files in the current directory, the console driver on
// the sysop's terminal, its keyboard, COM1 to COM4 as bound and the caller's
// line on them, and the process.
#pragma once

#include <memory>
#include <string>

#include "platform/com_line.h"
#include "platform/com_port.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "platform/posix/attach_server.h"
#include "platform/posix/charset_line.h"
#include "platform/posix/clock.h"
#include "platform/posix/console_driver.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/local_viewer.h"
#include "platform/posix/options.h"
#include "platform/posix/process.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal.h"
#include "platform/posix/transcript.h"
#include "platform/posix/viewer.h"

namespace posix {

// The current directory's full path ("." when it cannot be told).
std::string CurrentDirectory();

// True when the locale's character set is UTF-8.
bool Utf8Locale();

class Machine {
 public:
  // `nodeOf`: how the program reads its node from the command tail, for the
  // attach socket's name.
  Machine(const Options& options, const attach::NodeRule& nodeOf);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  platform::Platform& platform() { return platform_; }
  // Why there is no local terminal; "" when there is one.
  const std::string& noTerminalReason() const { return noTerminal_; }
  // The sysop's attach socket, served with or without a local terminal.
  const AttachServer& attachServer() const { return *attach_; }
  // 0, or the exit status of an end that means the door could not run, and why.
  int exitStatus() const { return process_.exitStatus(); }
  const std::string& failure() const { return process_.failure(); }
  const std::vector<std::string>& troubles() const { return process_.troubles(); }

 private:
  class Lines;
  class LocalSide;
  class Signals;
  class PassKeyboard;
  class Record;
  class CallerLine;
  class Host;
  class SysopScreen;
  class SysopSide;

  // COM `com` opens as options_ say it is, with or without telnet.
  void BindLine(int com, bool telnet);
  bool TakeHandedLine(const platform::Handover& handed, std::string& error);
  // Every viewer of the sysop's side painted and shown.
  void FlushLocal();
  // What waits for the caller's lines and the sysop's screens goes now.
  void SendAll();
  void BusyPass();
  void HandleSignals();
  void StopForJobControl();
  void FollowTerminalSize();
  bool StopRequested();

  Options options_;
  // What the caller's terminal reads; null with --charset cp437, where the
  // line's bytes pass as they are.
  std::shared_ptr<CallerEncoding> callerEncoding_;
  SignalPipe signals_;
  std::string noTerminal_;
  std::unique_ptr<LocalTerminal> terminal_;
  ConsoleDriver console_;
  TerminalKeyboard keyboard_;
  // The sysop's side: the terminal's viewer when there is a terminal, and
  // the sysop attached on the node's socket, which is always served. Both
  // type: the same sysop may be at either screen (the console, or attached
  // from elsewhere), and a watch-only attach would lock out the one who is
  // not at the console.
  Viewers viewers_;
  std::unique_ptr<LocalViewer> localViewer_;
  std::unique_ptr<AttachServer> attach_;
  platform::DosFiles files_;
  platform::ComPorts comPorts_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<SysopScreen> sysopScreen_;
  PosixProcess process_;
  SystemClock clock_;
  Transcript transcript_;
  std::unique_ptr<Record> record_;
  std::unique_ptr<CallerLine> callerLine_;
  std::unique_ptr<SysopSide> sysopSide_;
  std::unique_ptr<Lines> lines_;
  std::unique_ptr<LocalSide> local_;
  std::unique_ptr<Signals> signalSource_;
  std::unique_ptr<PassKeyboard> passKeyboard_;
  // Monotonic seconds when the wait last returned or a busy pass last
  // painted, flushed and took input.
  double lastLook_ = 0;
  bool justLooked_ = false;  // the wait looked and nothing has asked for a key since
  platform::Platform platform_;
  bool stop_ = false;
};

}  // namespace posix
