// The sysop can always reach the chat: the node's attach socket is served
// whether or not the door has a terminal, a terminal is the sysop's screen
// only when the door was plainly started on it, and a terminal the door
// used is left as the door found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::kTitleA;
using e2e::Node;
using e2e::NodeFor;

// xterm's alternate screen (smcup, rmcup), as terminfo gives it.
const std::string kAlternateOn = "\x1b[?1049h\x1b[22;0;0t";
const std::string kAlternateOff = "\x1b[?1049l\x1b[23;0;0t";

bool IsSocket(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The door's standard input and output on /dev/null, its controlling
// terminal (and standard error) still the harness's sysop pty: a door as a
// BBS started from a terminal starts it (Synchronet's Socket I/O with sbbs
// in a terminal, WWIV's DOOR32 under a wwivd started from one).
bool StdioOnDevNull(const std::string&) {
  const int null = ::open("/dev/null", O_RDWR);
  return null >= 0 && ::dup2(null, 0) == 0 && ::dup2(null, 1) == 1;
}

// `talkdoor --attach NODE` on a pty of its own, in `dir`.
e2e::PtyProgram Attach(const std::string& dir, const std::string& node = "1") {
  return e2e::PtyProgram(dir, {TALKDOOR_BIN, "--attach", node});
}

bool Shows(e2e::PtyProgram& sysop, DoorRun& run, int row, const std::string& text) {
  return run.Until(
      [&] {
        sysop.Pump();
        return sysop.screen().Row(row).find(text) != std::string::npos;
      },
      15);
}

TEST(SysopSide, ADoorOnTheBbssTerminalLeavesItAloneAndTheSysopAttaches) {
  Node node = NodeFor(TALKDOOR_BIN, CallerLine::kTelnetSocket);
  node.beforeExec = StdioOnDevNull;
  DoorRun run(node);
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  EXPECT_TRUE(IsSocket(run.dir() + "/TALKDOO1.SOCK"));

  e2e::PtyProgram sysop = Attach(run.dir());
  ASSERT_TRUE(Shows(sysop, run, 1, kTitleA)) << sysop.screen().Dump() << run.Dump();
  sysop.Keys("from the sysop");
  ASSERT_TRUE(run.CallerSees("from the sysop")) << run.Dump();
  ASSERT_TRUE(run.CallerTypes("from the caller")) << run.Dump();
  ASSERT_TRUE(Shows(sysop, run, 14, "from the caller")) << sysop.screen().Dump();

  run.CallerHangsUp();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(run.SysopBytes(), "") << "nothing was written to the BBS's terminal";
  const termios mode = run.SysopMode();
  EXPECT_TRUE(mode.c_lflag & ICANON) << "its mode was not touched";
  EXPECT_TRUE(mode.c_lflag & ECHO);
  EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
}

// The sysop at the door's own terminal and a sysop attached from elsewhere
// both type into the sysop's window; a second one attached watches.
TEST(SysopSide, WithATerminalTheSocketIsServedAndBothSysopsType) {
  DoorRun run(NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty));
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  ASSERT_TRUE(IsSocket(run.dir() + "/TALKDOO1.SOCK"));

  e2e::PtyProgram attached = Attach(run.dir());
  ASSERT_TRUE(Shows(attached, run, 1, kTitleA)) << attached.screen().Dump() << run.Dump();
  ASSERT_TRUE(run.SysopTypes("at the console ", 2, 1)) << run.Dump();
  attached.Keys("and away");
  ASSERT_TRUE(run.CallerSees("at the console and away")) << run.Dump();
  ASSERT_TRUE(Shows(attached, run, 2, "at the console and away")) << attached.screen().Dump();
  ASSERT_TRUE(run.SysopSees("at the console and away")) << run.Dump();

  // A second sysop attaching watches: the screen as it stands, keys that
  // type nothing.
  e2e::PtyProgram second = Attach(run.dir());
  ASSERT_TRUE(Shows(second, run, 2, "at the console and away")) << second.screen().Dump();
  second.Keys("zz\x1d");  // and Ctrl+]
  ASSERT_TRUE(run.Until(
      [&] {
        second.Pump();
        return !second.Running();
      },
      15));
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_FALSE(run.caller().Shows("zz")) << run.Dump();

  // The news that the watcher left comes down from the status row.
  ASSERT_TRUE(Shows(attached, run, 25, "Node 1")) << attached.screen().Dump();
  // A shell runs only where the sysop who asked for it can see it.
  attached.Keys("\x1bOQ");  // F2
  ASSERT_TRUE(Shows(attached, run, 25, "Cannot run COMMAND: the shell runs only on the door's own"))
      << attached.screen().Dump();
  ASSERT_TRUE(Shows(attached, run, 25, "Node 1")) << attached.screen().Dump();
  EXPECT_EQ(run.CallerBytes().find("exiting to DOS"), std::string::npos);

  // The door's screen was drawn on the terminal's alternate screen, and the
  // terminal's own screen comes back when the door ends.
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
  const std::string& bytes = run.SysopBytes();
  EXPECT_EQ(bytes.rfind(kAlternateOn, 0), 0u) << sim::Escaped(bytes.substr(0, 40));
  const std::size_t off = bytes.rfind(kAlternateOff);
  ASSERT_NE(off, std::string::npos);
  EXPECT_EQ(bytes.substr(off), kAlternateOff) << "nothing drawn after it";
  EXPECT_NE(bytes.find("Chat over.  BBS resuming"), std::string::npos);
  EXPECT_TRUE(run.SysopMode().c_lflag & ICANON);
}

// --sysop-terminal forces either choice; the caller's line is never the
// sysop's screen.
TEST(SysopSide, TheOptionForcesOrRefusesTheTerminal) {
  struct Case {
    const char* name;
    CallerLine line;
    std::string option;
    bool stdioOnDevNull;
    bool terminalUsed;
  };
  const std::vector<Case> cases = {
      {"no, started on a terminal", CallerLine::kSerialPty, "no", false, false},
      {"yes, standard input and output elsewhere", CallerLine::kSerialPty, "yes", true, true},
      {"yes, the caller on standard input and output", CallerLine::kStdioPty, "yes", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node = NodeFor(TALKDOOR_BIN, c.line);
    node.options = {"--sysop-terminal", c.option};
    if (c.stdioOnDevNull) node.beforeExec = StdioOnDevNull;
    DoorRun run(node);
    ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
    EXPECT_TRUE(IsSocket(run.dir() + "/TALKDOO1.SOCK"));
    if (c.terminalUsed) {
      EXPECT_TRUE(run.SysopSees(kTitleA)) << run.Dump();
    } else {
      run.Until([] { return false; }, 0.5);
      EXPECT_EQ(run.SysopBytes(), "");
    }
    run.CallerHangsUp();
    ASSERT_TRUE(run.Exits()) << run.Dump();
  }
}

}  // namespace
