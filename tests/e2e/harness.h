// Runs a built door as a BBS would: a node directory with its configuration
// and drop file, the sysop's terminal on a pty (80 x 25, UTF-8, xterm keys)
// and the caller's line on a second pty or on a socket carrying telnet, with
// a terminal emulator on each side. Every wait is bounded; the door is
// killed when the run goes out of scope.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/screen.h"

namespace e2e {

// What the door shows and logs for the node the harness writes (ORBIT BBS,
// caller GUEST CALLER), in code page 437.
inline const std::string kTitleA = "\xB5 ORBIT BBS presents ORBIT Chat \xC6";
inline const std::string kTitleB = "\xB0*>>> ORBIT BBS presents ORBIT Chat <<<*\xB0";
inline const std::string kBye = "Chat over.  BBS resuming";
inline const std::string kDropped = "User dropped carrier!";
inline const std::string kExited = "GUEST CALLER Exited Door.";

// The sysop's terminal: fed what a real terminal gets (UTF-8); text is read
// back in code page 437 so expectations are written as the door's bytes.
class Terminal : public sim::Screen {
 public:
  Terminal(int rows, int cols) : sim::Screen(rows, cols, sim::Screen::Input::Utf8) {}
};

enum class CallerLine {
  kSerialPty,     // serial mode on a pty (drop file line 13: 0)
  kFossilPty,     // FOSSIL mode on a pty (line 13: -1)
  kTelnetSocket,  // serial mode on an inherited socket with --telnet
  kSocket,        // serial mode on an inherited socket, no telnet
  kFossilSocket,  // FOSSIL mode on an inherited socket, no telnet
  kDoorHost,      // `program` is tools/door-host: it writes the node and runs the door
  kStdioPty,      // serial mode on a pty that is the door's standard input and output
                  // (--com 1=stdio): the door has no local terminal
};

struct Node {
  std::string program;  // TALKDOOR_BIN or TALKDOOR_B_BIN
  CallerLine line = CallerLine::kSerialPty;
  std::string node = "1";
  // The node directory; "" for a new one, removed at the end. A directory
  // given here is the test's: several nodes can share it.
  std::string dir;
  bool writeConfig = true;
  std::string bbs = "ORBIT BBS";
  std::string sysopFirst = "JANE", sysopLast = "SYSOP";
  std::string userFirst = "GUEST", userLast = "CALLER";
  std::string city = "SPRINGFIELD, IL";
  std::string speed = "38400 BAUD,N,8,1";
  std::string graphics = "1";
  std::string security = "10";
  std::string minutes = "45";
  std::string macros = "MS,MicroSoft\r\nDOS,Disk Operating System\r\n";  // empty: no MACROS.DEF
  // false: the caller's terminal answers no query, so the door waits out its
  // terminal detection.
  bool callerAnswers = true;
  // The caller's terminal reads UTF-8 (a Unix terminal) instead of code page
  // 437 (an ANSI-BBS terminal).
  bool callerUtf8 = false;
  // A BBS package's own way of starting the door, when not empty: the
  // arguments after `program`, where "{fd}" is the caller's socket's
  // descriptor and "{dir}" the node directory (in `program` too).
  std::vector<std::string> args;
  // Files the package writes before it starts the door, below the node
  // directory ("{dir}" in their text is the node directory, "{fd}" the
  // caller's socket's descriptor, as a DOOR32.SYS names it).
  struct File {
    std::string path, bytes;
    bool executable = false;
  };
  std::vector<File> files;
  bool writeDropFile = true;  // false: no DORINFOn.DEF of the harness's own
  // Options before the node, after the line's own (--transcript FILE, ...).
  std::vector<std::string> options;
  // The sysop's terminal's size.
  int sysopRows = 25, sysopCols = 80;
  // The caller's terminal's width (it has 24 rows), told by NAWS on telnet.
  int callerCols = 80;
  // false: the door starts as a BBS daemon starts it, with no terminal at
  // all (its own session, standard input, output and error on /dev/null
  // unless they are the caller's line); the sysop's pty stays unused.
  bool sysopTerminal = true;
  // > 0: the socket's send buffer this small (bytes), as a modem line holds
  // little on the way, so a slow reader makes the door wait soon.
  int lineBuffer = 0;
  // A pty line's mode as the BBS left it before starting the door (the
  // harness starts from raw).
  std::function<void(struct termios&)> lineMode;
  // The harness keeps its own copy of a pty line's descriptor open all run,
  // as a BBS holds the caller's line while its door runs: LineFlags reads
  // the open file's flags the door shares with it (the door's close of the
  // line is then not seen as a drop).
  bool bbsHoldsLine = false;
  // Runs in the door's process just before exec (limits, mounts, environment),
  // in the node directory; a false result ends the child with status 125.
  std::function<bool(const std::string& dir)> beforeExec;
};

// The caller's line as a BBS leaves it for a door (Node::lineMode): 2400
// bps, hardware flow control, modem lines watched, hang-up on close, parity
// stripped, XON/XOFF, cooked.
void BbsLineMode(struct termios& t);
// What differs from BbsLineMode, in stty's words ("" when nothing does).
std::string ChangedFromBbsMode(const struct termios& t);

// A node of `program` (TALKDOOR_BIN, TALKDOOR_B_BIN) with its caller on `line`.
Node NodeFor(const std::string& program, CallerLine line, const std::string& number = "1");

class DoorRun {
 public:
  explicit DoorRun(const Node& node);
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  Terminal& sysop() { return *sysop_; }
  sim::Screen& caller() { return *caller_; }

  // Runs both sides until `done` holds; false when `seconds` passed first.
  bool Until(const std::function<bool()>& done, double seconds);
  bool SysopSees(const std::string& text, double seconds = 15);
  bool CallerSees(const std::string& text, double seconds = 15);
  // Both sides show the chat screen (its title on row 1).
  bool ChatOpen(const std::string& title, double seconds = 20);

  // The sysop's keys as the terminal sends them, in one write (F10 = ESC[21~).
  void SysopKeys(const std::string& bytes);
  // Types one key at a time, each once the one before shows at row, col + i.
  bool SysopTypes(const std::string& text, int row, int col);
  // The caller's bytes as they are (escaped for telnet on a telnet line).
  void CallerSends(const std::string& bytes);
  // A flood: writes the bytes as fast as the line takes them, reading both
  // sides meanwhile (so neither backs up), escaped for telnet on a telnet
  // line. False when not all went within `seconds`.
  bool CallerFloods(const std::string& bytes, double seconds);
  // One key (all bytes in one write), then waits for the door's echo of it.
  // "\r" is Enter (CR NUL on telnet).
  bool CallerKey(const std::string& key);
  // Types one key at a time, each once the door has echoed the one before.
  bool CallerTypes(const std::string& text);
  // kDoorHost: connects to the port the host says it listens on, as a
  // telnet client. False when the host has not said so in time.
  bool CallTheHost(double seconds = 15);
  // The far end goes away: the carrier is lost.
  void CallerHangsUp();
  // The caller's terminal reads at most this many bytes a second from now
  // on, as a modem line of ten times the speed in bps carries; 0: as fast
  // as they come.
  void CallerReadsAt(double bytesPerSecond);
  // A pty line's terminal mode now, as the door has set it or left it.
  struct termios LineMode() const;
  // The file status flags of the line's open file (bbsHoldsLine).
  int LineFlags() const;
  // True once the door closed its end of the caller's line.
  bool CallerLineDropped() const { return lineDropped_; }
  // True once every holder of the sysop's terminal has closed it: the door
  // and anything it started.
  bool SysopTerminalClosed() const { return sysopGone_; }

  bool Exits(double seconds = 20);
  bool Running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The door's wait status once it has gone (see Exits); -1 while it runs.
  int Status() const { return status_; }
  // Sends the door process a signal.
  void Signal(int sig);
  // The sysop's terminal changes its size (the door gets SIGWINCH).
  void ResizeSysop(int rows, int cols);
  // false: the sysop's terminal stops reading what the door writes (as a
  // terminal with its output stopped), true: it reads again.
  void SysopReads(bool reads) { sysopReads_ = reads; }
  // false: bytes are still read and kept (SysopBytes, CallerBytes) but not
  // fed to the terminal emulators, so a measurement times the door and not
  // the emulators; the screens then fall behind for good.
  void ScreensFollow(bool follow) { screensFollow_ = follow; }
  // Until's waits also end when `fd` becomes readable (a descriptor the
  // caller of Until reads itself, such as an attach client's terminal); -1: none.
  void AlsoWakeFor(int fd) { alsoWakeFor_ = fd; }
  // Fills what the sysop's terminal has not read yet up to the brim (with NUL
  // bytes, which draw nothing), so the door's next write to it would block.
  void FillSysopTerminal();
  // The node directory: configuration, drop file, log.
  const std::string& dir() const { return dir_; }
  std::vector<std::string> Log() const;  // records without trailing blanks

  const std::string& SysopBytes() const { return sysopBytes_; }    // raw, from the pty
  const std::string& CallerBytes() const { return callerBytes_; }  // telnet commands taken out
  const std::vector<std::string>& Negotiation() const { return negotiation_; }  // "WILL 1"
  int SysopAnswers() const { return sysopAnswers_; }
  // The sysop's terminal mode as the door has set it (or left it), and as it
  // was before the door started.
  struct termios SysopMode() const;
  struct termios SysopModeAtStart() const {
    return sysopStartMode_;
  }
  std::string Dump() const;  // both screens and the log, for failure messages

 private:
  void WriteNode(int doorEnd);
  std::string InDir(std::string text) const;  // "{dir}" made the node directory
  int OpenLine(std::vector<std::string>& args);
  void ClientOpens();
  void Pump(int waitMs);
  void ReadSysop();
  void ReadCaller();
  std::size_t CallerMayRead();
  void FromTelnet(const std::string& bytes);
  void ToLine(const std::string& bytes);
  void Reap(bool block);

  std::string dir_;
  Node node_;
  pid_t pid_ = -1;
  int status_ = -1;
  int sysopFd_ = -1;
  bool sysopReads_ = true;
  int alsoWakeFor_ = -1;
  bool screensFollow_ = true;
  struct termios sysopStartMode_ {};
  bool sysopGone_ = false;  // every slave closed: the door and its children have gone
  int lineFd_ = -1;         // our end of the caller's line
  int lineSlave_ = -1;      // the pty slave, held until the door has it open
  bool telnet_ = false;
  bool socket_ = false;  // the caller's line is a socket
  bool lineDropped_ = false;
  double readRate_ = 0;    // bytes a second the caller reads; 0 no limit
  double readBudget_ = 0;  // bytes it may read now
  double budgetAt_ = 0;    // when the budget was last topped up
  std::unique_ptr<Terminal> sysop_;
  std::unique_ptr<sim::Screen> caller_;
  std::string sysopBytes_, callerBytes_;
  std::vector<std::string> negotiation_;
  int sysopAnswers_ = 0;
  // Telnet reader state on the caller's side.
  int telnetState_ = 0;
  unsigned char telnetVerb_ = 0;
};

// A program on a pty of its own (80 columns, UTF-8, xterm keys), started in
// `dir` as a user starts a client on their terminal: the sysop's `talkdoor
// --attach`, a peer's client. What it writes is kept and, unless told not
// to, shown on a terminal emulator. Killed when it goes out of scope.
class PtyProgram {
 public:
  // `argv[0]` is the program's path; `env` entries ("NAME=value") are set
  // for it on top of the harness's own, and a bare "NAME" is taken away.
  PtyProgram(const std::string& dir, std::vector<std::string> argv, int rows = 25,
             const std::vector<std::string>& env = {});
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Reaps it if it has ended, then reads what it wrote (all of it, once it has ended).
  void Pump();
  void Keys(const std::string& bytes);  // typed on its terminal, in one write
  bool Running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int fd() const { return fd_; }  // our end of its pty (non-blocking)
  std::string TtyName() const;    // its terminal, "/dev/pts/N"
  // The mode of its terminal, as it has set it or left it.
  struct termios Mode() const;
  // The exit status once it has ended; -1 before, or when it did not exit.
  int ExitCode() const;
  // false: what it writes is kept in bytes() but not fed to the emulator.
  void ScreenFollows(bool follow) { screenFollows_ = follow; }
  Terminal& screen() { return screen_; }
  const Terminal& screen() const { return screen_; }
  const std::string& bytes() const { return bytes_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
  bool screenFollows_ = true;
  Terminal screen_;
  std::string bytes_;
};

// The first thing in bytes written to the sysop's terminal that would drive
// it rather than draw on it: a control string, a query, a mode change, a key
// remapping, a C1 control, a byte that is not UTF-8. Empty when there is none.
std::string FirstControl(const std::string& bytes);

// User and system CPU seconds a process has used.
double CpuSeconds(pid_t pid);

}  // namespace e2e
