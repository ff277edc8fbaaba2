// The machine the door runs on: one interface per service the door calls.
// The door reaches the machine only through these; platform/posix is the real
// machine, platform/sim a scripted one for tests.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

// The line ends of text files, shared by the door's readers and the machines.
#include "platform/text_lines.h"

namespace platform {

// Thrown by Process::EndProcess; caught only in main and by the test harness,
// so destructors restore the terminal and close descriptors on every way out.
struct ProcessEnded : std::exception {
  const char* what() const noexcept override { return "process ended"; }
};

// Clock and calendar.
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since midnight with fractions; restarts at 0 at midnight.
  virtual double SecondsSinceMidnight() = 0;
  // Time of day "hh:mm:ss", 24-hour clock, rounded to the nearest second.
  virtual std::string TimeOfDay() = 0;
  // Date "mm-dd-yyyy".
  virtual std::string Date() = 0;
  // Both of one instant rounded to the nearest second, so a stamp taken at
  // 23:59:59.6 reads 00:00:00 of the next day. Machines override this; the
  // fallback reads the two one after the other.
  virtual void TimeAndDate(std::string& timeOfDay, std::string& date) {
    timeOfDay = TimeOfDay();
    date = Date();
  }
  // Monotonic seconds since an arbitrary start; never goes back.
  virtual double Elapsed() = 0;
  // Waits until input may be ready on the keyboard or a line, or until the
  // monotonic time `deadline` is reached. Returns at once when something is
  // already waiting. The real machine blocks in poll(); the simulated one moves
  // its virtual clock to the next scripted event (at least one small step).
  virtual void Idle(double deadline) = 0;
};

// A text file read whole; the door's own field and line rules (door/session/
// fields.h) are applied on top of the bytes.
class Files {
 public:
  virtual ~Files() = default;
  // Directory search for a DOS-style name (backslashes, drive letters, any
  // letter case); true when a regular file of that name exists.
  virtual bool Exists(const std::string& dosName) = 0;
  // Reads at most maxBytes of a text file. False with a reason in `error`
  // ("not found", "is a directory", ...) when it cannot be read.
  virtual bool ReadText(const std::string& dosName, std::size_t maxBytes, std::string& bytes,
                        std::string& error) = 0;
  // Opens (creating when missing) a file of fixed-length records for reading
  // and writing; null with a reason in `error` when it cannot. While it is
  // open no other door has the same file open this way (an advisory lock), so
  // reading the length and writing after it are one step. A file returned
  // with a text in `error` is usable but without that promise (the lock could
  // not be had): the door tells the sysop.
  virtual std::unique_ptr<class RecordFile> OpenRecordFile(const std::string& dosName,
                                                           std::string& error) = 0;
};

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // Length of the file in bytes, or -1 when it cannot be told.
  virtual long long Length() = 0;
  // Writes bytes at the offset; false with a reason when not all were written.
  virtual bool WriteAt(long long offset, const std::string& bytes, std::string& error) = 0;
};

// DOS console output (INT 21h function 02h) through an ANSI console driver.
class Console {
 public:
  virtual ~Console() = default;
  virtual void Write(std::uint8_t ch) = 0;
};

// The local text screen of 25 x 80, independent of escape sequences.
class LocalScreen {
 public:
  virtual ~LocalScreen() = default;
  virtual void GetCursor(int& row, int& col) = 0;  // from 1
  virtual void SetCursor(int row, int col) = 0;
  virtual void Clear() = 0;
  // Why the sysop's side (this screen and its keyboard) cannot be served at
  // all; "" when it can.
  virtual std::string LocalSideProblem() { return {}; }
};

// BIOS keyboard: a key without waiting. "" none, one character, or NUL + scan
// code for an extended key.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::string ReadKey() = 0;
};

// The speed and framing the door's own serial driver sets on a line.
struct LineSettings {
  long speed = 0;     // bits per second
  char parity = 'N';  // N, E, O, M, S
  int dataBits = 8;   // 5 to 8
  int stopBits = 1;   // 1 or 2
};

// How the door takes the caller's line.
struct LineRequest {
  int com = 0;  // COM 1 to 4
  // The FOSSIL's way: the line keeps the settings the BBS gave it, and a
  // machine without a FOSSIL refuses. Else the door's own driver sets
  // `settings`.
  bool fossil = false;
  LineSettings settings;
};

// A line the BBS left open for the door and named in its drop file: a
// serial handle or a socket, by its descriptor number.
struct Handover {
  enum class Kind { kSerial, kSocket };
  int com = 1;  // the COM port the door opens it as
  Kind kind = Kind::kSocket;
  long descriptor = -1;  // as the drop file writes it
  std::string software;  // the BBS software the drop file names ("" none)
};

// The caller's line. Between Open and Close the door works it through these;
// otherwise output goes nowhere, nothing arrives and there is no carrier.
class CallerLine {
 public:
  virtual ~CallerLine() = default;
  // The COM port the machine was told the caller is on (--com), the lowest
  // when several are; 0 when it was told none.
  virtual int BoundCom() { return 0; }
  // Binds COM `handed.com` to the line the drop file names, once the
  // machine has looked at what the descriptor really is. False with the
  // reason when it is not what the drop file says (not open, not a socket,
  // not a terminal) or not the BBS's to hand over.
  virtual bool TakeHanded(const Handover& handed, std::string& error) {
    (void)handed;
    error = "this machine takes no line from a drop file";
    return false;
  }
  // Takes COM `request.com` for the door, DTR and RTS raised. False with a
  // reason when it cannot: not bound here, not openable, settings the line
  // cannot take, no FOSSIL for the FOSSIL's way.
  virtual bool Open(const LineRequest& request, std::string& error) = 0;
  // One byte to the caller: queued, it leaves at Flush or the next wait; a
  // full queue waits for room (the door's keys, carrier and signals still
  // served), so nothing is dropped while the caller is there.
  virtual void Send(std::uint8_t ch) = 0;
  virtual int Waiting() = 0;            // bytes arrived and not yet taken
  virtual int Peek() = 0;               // the oldest of them, -1 none
  virtual std::string Take(int n) = 0;  // oldest first
  // DCD; on a line without modem lines (socket, pty) "the far end is open".
  virtual bool Carrier() = 0;
  virtual bool AllSent() = 0;  // nothing queued
  // DTR low hangs up a line without modem lines (a socket is shut down).
  virtual void SetDtr(bool raised) = 0;
  virtual void SetRts(bool raised) = 0;
  // What waits to go and what arrived unread are dropped.
  virtual void Purge() = 0;
  // Waits until all that is queued has left; a line that takes nothing for
  // a while, a lost carrier or a stop request ends the wait early.
  virtual void Drain() = 0;
  // Whether DTR low reaches the caller; false where nothing can be dropped
  // (the caller on standard input and output, which the BBS pumps, or on
  // the BBS's own pass-through socket): the caller then stays with the BBS.
  virtual bool CanHangUp() { return true; }
  // The caller's terminal's width in columns when the line has told it (a
  // telnet client's window size report); 0 when it is not known.
  virtual int Columns() { return 0; }
  // The door has handled what it read: what it wrote leaves now, not at the
  // next wait, with the sysop's screen, so an echo reaches both sides at
  // once. Nothing goes early while input still waits (a paste is answered
  // once it is all taken), while the line still takes earlier output (the
  // wait sends the rest when there is room) or while the sysop's keys may.
  virtual void Flush() {}
  // The door lets the line go; DTR and RTS stay as they are.
  virtual void Close() = 0;
  // True when the door is to find out whether the caller's terminal reads
  // UTF-8 (the line translates then); the door says what it found with
  // CallerReadsUtf8. Text inside the door stays code page 437.
  virtual bool ProbeCallerCharset() { return false; }
  virtual void CallerReadsUtf8(bool /*utf8*/) {}
};

// The ends that mean the door could not run; the process's exit status tells
// whoever started it.
enum class RunFailure { kConfiguration, kDropFile, kLine, kNoSysopSide };

// What the sysop gives on the command line for the fields a drop file
// format lacks (--bbs-name, --sysop-name, --city); empty: not given.
struct DropStandIns {
  std::string bbsName;
  std::string sysopName;
  std::string userCity;
};

// Process services.
class Process {
 public:
  virtual ~Process() = default;
  // The command tail as the system passes it (the platform's own options taken off).
  virtual std::string CommandTail() = 0;
  // The drop file's own path when the command line names it (the BBS knows
  // where it wrote it); "" when the node's configuration file says where.
  virtual std::string DropFile() { return ""; }
  virtual DropStandIns StandIns() { return {}; }
  // Runs the command interpreter and waits for it; false with a reason when
  // it cannot be started.
  virtual bool RunCommandInterpreter(const std::string& command, std::string& error) = 0;
  // Whether it could run now (it needs the local terminal); false with the
  // reason when it cannot, so the door does not make the caller wait for it.
  virtual bool CanRunCommandInterpreter(std::string& why) {
    why.clear();
    return true;
  }
  // True once the system has asked the door to stop (SIGTERM, SIGINT, the
  // sysop's terminal gone); the door's waits then leave through its own exit.
  virtual bool StopRequested() { return false; }
  // Asked on each pass of a wait for room in the caller's line (a write that
  // waits, a close that drains it): false ends the wait at once, and what the
  // line cannot take is dropped. The door looks at the sysop's keys and its
  // idle limit there. An empty check waits as before.
  virtual void SetOutputWaitCheck(std::function<bool()> check) { (void)check; }
  // The door could not run, for this reason; its end then reports it to
  // whoever started the door.
  virtual void CouldNotRun(RunFailure /*why*/, const std::string& /*reason*/) {}
  // A trouble the door ran on despite (its log could not be written as it
  // should): the machine says it again where it reports the run's end, once.
  virtual void RanWithTrouble(const std::string& /*text*/) {}
  // A chat starts: the machine may page a sysop who is not at its screen.
  // False with a reason when that was wanted and could not be started.
  virtual bool PageSysop(const std::string& /*node*/, const std::string& /*caller*/,
                         const std::string& /*sysop*/, std::string& /*error*/) {
    return true;
  }
  // Never returns: throws ProcessEnded.
  [[noreturn]] virtual void EndProcess() = 0;
};

// What the chat said, for records the machine keeps outside the door (a
// transcript, who is in chat). Texts are code page 437 as the screens show
// them; times "hh:mm:ss", dates "mm-dd-yyyy". Each call is false with a reason
// when the record could not be kept; the chat goes on regardless.
class ChatRecord {
 public:
  virtual ~ChatRecord() = default;
  virtual bool ChatStarted(const std::string& /*date*/, const std::string& /*time*/,
                           const std::string& /*node*/, const std::string& /*caller*/,
                           const std::string& /*sysop*/, std::string& /*error*/) {
    return true;
  }
  // A finished line of the chat: who typed it and its text.
  virtual bool ChatLine(const std::string& /*time*/, const std::string& /*name*/,
                        const std::string& /*text*/, std::string& /*error*/) {
    return true;
  }
  virtual bool ChatEnded(const std::string& /*time*/, const std::string& /*how*/,
                         std::string& /*error*/) {
    return true;
  }
};

// The sysop's side as the chat needs it: is a sysop there to answer the
// caller, and how long a caller waits for one who is not.
class SysopSide {
 public:
  virtual ~SysopSide() = default;
  // True when a sysop can answer: the door has the sysop's terminal, or a
  // sysop has come to the door since it started (one who watches only does
  // not count).
  virtual bool SysopHere() { return true; }
  // How long a caller waits for a sysop who is not there before being told
  // the sysop is not available, in seconds; 0: as long as the idle limit lets.
  virtual double WaitForSysopSeconds() { return 0; }
};

// The whole machine, as the door sees it.
struct Platform {
  Clock& clock;
  Files& files;
  Console& console;
  LocalScreen& screen;
  Keyboard& keyboard;
  CallerLine& line;
  Process& process;
  ChatRecord& record;
  SysopSide& sysop;
};

}  // namespace platform
