// The simulated machine: a virtual clock, files in a temporary directory, a
// scripted keyboard and caller line, a FOSSIL that can be scripted, and
// recordings of everything the door did. Deterministic and instant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/screen.h"

namespace sim {

// Where a byte went, in the order the door sent it.
struct Emitted {
  char side;  // 'R' caller, 'L' local screen
  std::uint8_t byte;
};

struct CallerOptions {
  int com = 1;               // the COM port the caller's line is on
  bool carrier = true;       // carrier at the start
  bool modemLines = true;    // false: a socket or pty (carrier = still open)
  int rows = 24, cols = 80;  // the caller's terminal
  bool answersCursorQuery = true;
  double answerDelay = 0.05;    // seconds until the terminal's answer arrives
  bool dtrDropsCarrier = true;  // the modem hangs up when DTR goes low
  // What the caller's terminal reads, in bytes a second: -1 as fast as it
  // is sent, 0 nothing at all (a stalled client). The line holds
  // kLineBuffer bytes on the way, as a modem's or the kernel's buffer does.
  double bytesPerSecond = -1;
  bool utf8Terminal = false;  // the caller's terminal reads UTF-8
  // false: the BBS pumps the line to the caller (stdio): DTR low drops nothing.
  bool canHangUp = true;
  bool lineTellsWidth = false;  // the line reports `cols` (a telnet client's window size)
};

constexpr std::size_t kLineBuffer = 256;

class Machine {
 public:
  Machine();
  ~Machine();

  platform::Platform& platform();

  // --- set-up -----------------------------------------------------------
  void SetClock(int hour, int minute, double second);  // time of day at the start
  void SetDate(int month, int day, int year);
  void SetCommandTail(const std::string& tail);
  // The drop file named on the command line, as --drop-file does.
  void SetDropFile(const std::string& path);
  // What --bbs-name, --sysop-name and --city give.
  void SetStandIns(const platform::DropStandIns& standIns);
  // Files in the machine's current directory (a fresh temporary directory).
  void WriteFile(const std::string& name, const std::string& bytes);
  std::string ReadFile(const std::string& name) const;
  bool FileExists(const std::string& name) const;
  const std::string& directory() const { return dir_; }
  // A caller on a COM port; without one every COM is unbound.
  void AttachCaller(const CallerOptions& options);
  // The machine was told the caller is on this COM port, as --com does.
  void BindCom(int com);
  // A FOSSIL driver is installed unless a test says otherwise (as
  // --no-fossil does): then the FOSSIL's way of opening the line is refused.
  void SetFossilInstalled(bool installed);
  // A line the drop file hands over (recorded as "take socket 7 as COM1
  // @0.00") is refused, with this reason, as a descriptor that is not what
  // the file says is.
  void RefuseHandedLine(const std::string& reason);
  // The caller's line refuses to open, with this reason.
  void FailLineOpen(const std::string& reason);
  // The command interpreter: what it does while it runs, and whether it starts.
  void OnShell(std::function<void()> whileRunning);
  void FailShell(const std::string& reason);        // the shell is tried and fails to start
  void NoShellTerminal(const std::string& reason);  // the door is told before it tries
  // The sysop's side cannot be served, for this reason.
  void FailLocalSide(const std::string& reason);
  // The door is to probe the caller's encoding (--charset auto); what it
  // finds is in the transcript ("caller charset utf8" or "... cp437").
  void ProbeCallerCharset(bool probe);
  // Nobody is at the door's screen (a board under a daemon): the sysop comes
  // at `at` (never when negative), and the caller waits at most `waitSeconds`
  // for one (0: as long as the idle limit lets).
  void SysopAway(double at, double waitSeconds = 0);

  // --- script: times are seconds from the machine's start ---------------
  void LocalKey(double at, const std::string& key);    // one key (1 or 2 bytes)
  void LocalKeys(double at, const std::string& keys);  // one key per character
  void ExtendedKey(double at, std::uint8_t scanCode);  // NUL + scan code
  void CallerSends(double at, const std::string& bytes);
  void Carrier(double at, bool on);
  // The system asks the door to stop (as SIGTERM does) at this time.
  void RequestStop(double at);
  // Runs `look` at this time, in the middle of the run (to take a look at
  // both screens while the door is still in its chat).
  void Call(double at, std::function<void()> look);

  // --- running ----------------------------------------------------------
  // Runs the door until it ends its process; returns the virtual time it took.
  // Fails the run (throws std::runtime_error) past the time limit.
  double Run(const std::function<void(platform::Platform&)>& door, double limitSeconds = 4000);
  double Now() const;  // virtual seconds since the start
  bool Ended() const { return ended_; }

  // --- recordings -------------------------------------------------------
  const std::string& RemoteBytes() const { return remote_; }  // as the door sent them
  const std::string& LocalBytes() const { return local_; }
  // What actually left on the caller's line (after the drivers' buffers).
  const std::string& LineBytes() const { return line_; }
  // How many sends to the caller's line took something.
  int LineWrites() const { return lineWrites_; }
  const std::vector<Emitted>& Order() const { return order_; }
  // Effects in order, with their times: the caller's line's "open COM1 2400
  // N81 @0.00" (or "open COM2 fossil @0.00", "open COM1 ... failed: why"),
  // "dtr 0 @12.00", "rts 1 @0.00", "purge @0.00", "drain @3.00",
  // "close @3.00", "carrier off @5.00"; "shell COMMAND @4.00", "end @9.00" ...
  const std::vector<std::string>& Transcript() const { return transcript_; }
  bool TranscriptHas(const std::string& prefix) const;
  // DTR changes of the caller's line with their times.
  struct DtrChange {
    double at;
    bool raised;
  };
  const std::vector<DtrChange>& DtrChanges() const { return dtr_; }
  Screen& LocalScreen();
  Screen& CallerScreen();
  // What the door gave the machine's chat record, one entry per call:
  // "start 06-21-1992 14:03:27 node 1 caller GUEST CALLER sysop JANE SYSOP",
  // "line 14:03:40 JANE SYSOP: hello", "end 14:04:00 carrier lost".
  const std::vector<std::string>& ChatRecords() const { return chat_; }
  // The chat record refuses every call with this reason from now on.
  void FailChatRecord(const std::string& reason);
  // Paging the sysop when a chat starts fails with this reason.
  void FailPaging(const std::string& reason) { pagingFailure_ = reason; }
  // Why the door said it could not run; "" when it did not.
  const std::string& RunFailure() const { return failure_; }
  // The log file as 80-byte records (text without its trailing blanks).
  std::vector<std::string> LogLines(const std::string& name) const;

  // Used by the machine's parts.
  struct Impl;
  Impl& impl() { return *impl_; }
  void Record(const std::string& effect);
  void RecordDtr(bool raised);
  void RecordLine(const std::string& bytes) {
    line_ += bytes;
    ++lineWrites_;
  }
  void Emit(char side, std::uint8_t byte);

 private:
  std::unique_ptr<Impl> impl_;
  std::string dir_;
  std::string remote_, local_, line_;
  int lineWrites_ = 0;
  std::vector<Emitted> order_;
  std::vector<std::string> transcript_;
  std::vector<std::string> chat_;
  std::string chatFailure_;
  std::string failure_;
  std::string pagingFailure_;
  std::vector<DtrChange> dtr_;
  bool ended_ = false;
  friend struct Impl;
};

// Escapes bytes for readable failure messages: \e[1;33m, \r\n, \xCD.
std::string Escaped(const std::string& bytes);

// The first escape sequence in `bytes` that is not whole (ESC [, parameters
// and a final byte), escaped, with where it starts; "" when every one is.
std::string FirstBrokenSequence(const std::string& bytes);

}  // namespace sim
