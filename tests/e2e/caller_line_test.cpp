// The built door on caller lines as they really are: a reader slower than
// the door (a 9600 bps modem) gets every byte, whole, and ends up seeing what
// the sysop sees; a timed pause with a caller's byte waiting sleeps; a caller
// who hangs up while the sysop is in the shell is a dropped carrier.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/sim/machine.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

const std::string kTitle = "ORBIT BBS presents ORBIT Chat";
using e2e::kDropped;
using e2e::kExited;

std::string Paste(std::size_t size) {
  static const char* const kWords[] = {"the",  "quick", "brown", "fox", "jumps",
                                       "over", "a",     "lazy",  "dog", "again"};
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    std::string word = kWords[i % 10];
    word[0] = static_cast<char>('A' + i % 26);
    out += word + ' ';
  }
  out.resize(size);
  return out;
}

// Rows 1-24 of both screens: text, and the colour of what is written.
std::string Rows(const sim::Screen& screen) {
  std::string out;
  for (int row = 1; row <= 24; ++row) {
    out += screen.Row(row) + "|";
    for (int col = 1; col <= 80; ++col) {
      const sim::Cell cell = screen.At(row, col);
      out += cell.ch == ' ' ? ' ' : static_cast<char>('a' + cell.fg + 8 * cell.bold);
    }
    out += "\n";
  }
  return out;
}

struct LineCase {
  const char* name;
  CallerLine line;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

Node SlowNode(CallerLine line) {
  Node node = e2e::NodeFor(TALKDOOR_BIN, line);
  node.speed = "9600 BAUD,N,8,1";
  node.lineBuffer = 4096;  // sockets: a small buffer on the way, as a modem has
  return node;
}

class SlowCaller : public ::testing::TestWithParam<LineCase> {};

// What both sides typed reaches the caller whole and in order: once the line
// has drained, the caller's 24 rows are the sysop's first 24.
void ExpectSameScreens(DoorRun& run, double seconds) {
  const bool same = run.Until([&] { return Rows(run.caller()) == Rows(run.sysop()); }, seconds);
  EXPECT_TRUE(same) << "caller:\n" << Rows(run.caller()) << "sysop:\n" << Rows(run.sysop());
  // Nothing more on the way: what arrived ends with a whole sequence too.
  run.CallerReadsAt(0);
  run.Until([] { return false; }, 0.5);
  EXPECT_EQ(Rows(run.caller()), Rows(run.sysop()));
  EXPECT_EQ(sim::FirstBrokenSequence(run.CallerBytes()), "");
}

TEST_P(SlowCaller, ReadingAt960BytesASecondGetsTheSysopsPasteWhole) {
  DoorRun run(SlowNode(GetParam().line));
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
  run.CallerReadsAt(960);
  const std::string paste = Paste(1500);
  run.SysopKeys(paste);
  // The caller types while the door waits for the line: nothing is lost.
  run.Until([] { return false; }, 2);
  run.CallerSends("then me\r");
  ASSERT_TRUE(run.SysopSees(paste.substr(paste.size() - 8))) << run.Dump();
  ASSERT_TRUE(run.SysopSees("then me", 60)) << run.Dump();
  ExpectSameScreens(run, 90);

  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.CallerSees("Chat over.  BBS resuming")) << run.Dump();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(run.Log().back(), kExited);
}

TEST_P(SlowCaller, PastingFiveKilobytesLeavesNoRowStale) {
  DoorRun run(SlowNode(GetParam().line));
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
  const std::string paste = Paste(5000);
  ASSERT_TRUE(run.CallerFloods(paste, 30)) << run.Dump();
  ASSERT_TRUE(run.SysopSees(paste.substr(paste.size() - 8))) << run.Dump();
  run.SysopKeys("and me");
  ASSERT_TRUE(run.SysopSees("and me")) << run.Dump();
  ExpectSameScreens(run, 60);
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(run.Log().back(), kExited);
}

INSTANTIATE_TEST_SUITE_P(Lines, SlowCaller,
                         ::testing::Values(LineCase{"SerialPty", CallerLine::kSerialPty},
                                           LineCase{"FossilPty", CallerLine::kFossilPty},
                                           LineCase{"SerialSocket", CallerLine::kSocket},
                                           LineCase{"FossilSocket", CallerLine::kFossilSocket}),
                         [](const auto& test) { return std::string(test.param.name); });

// A caller who reads nothing at all: a hang-up or a stop request during the
// wait still ends the run by the door's own exit.
TEST(StalledCaller, AHangUpOrATermDuringTheWaitEndsTheRunInOrder) {
  for (const int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    DoorRun run(SlowNode(CallerLine::kFossilSocket));
    ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
    run.CallerReadsAt(0.001);
    run.SysopKeys(Paste(1500));
    // The sysop's screen keeps being painted while the door waits.
    ASSERT_TRUE(run.Until([&] { return run.sysop().Row(3).size() > 20; }, 10)) << run.Dump();
    run.Signal(sig);
    ASSERT_TRUE(run.Exits(15)) << run.Dump();
    EXPECT_EQ(run.Status(), 0);
    const auto log = run.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), kExited);
    EXPECT_EQ(log[log.size() - 2] == kDropped, sig == SIGHUP) << run.Dump();
  }
}

// A caller who takes little or nothing of what the door sends: the sysop's
// Esc or End behind a paste, or behind the echo of the caller's own flood,
// still ends the run at once; what the caller did not take is dropped.
struct LeaveCase {
  const char* name;
  CallerLine line;
  double callerReads;      // bytes a second
  std::size_t sysopPaste;  // bytes the sysop pastes first
  std::size_t callerFlood;
  std::string key;         // the sysop's, after them
  std::string lastButOne;  // the log's record before the exit's
};
void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.name;
}

class SysopLeaves : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(SysopLeaves, WhileOutputWaitsForTheCaller) {
  const LeaveCase& c = GetParam();
  DoorRun run(SlowNode(c.line));
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
  run.CallerReadsAt(c.callerReads);
  if (c.sysopPaste > 0) run.SysopKeys(Paste(c.sysopPaste));
  if (c.callerFlood > 0) run.CallerFloods(Paste(c.callerFlood), 5);
  run.Until([] { return false; }, 1);
  run.SysopKeys(c.key);
  // An End still hangs up as usual: DTR low for 4 seconds.
  ASSERT_TRUE(run.Exits(12)) << run.Dump();
  EXPECT_EQ(run.Status(), 0);
  const auto log = run.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back(), kExited);
  EXPECT_EQ(log[log.size() - 2], c.lastButOne) << run.Dump();
}

const std::string kLastLine = "FOSSIL present and ACTIVATED!";
INSTANTIATE_TEST_SUITE_P(
    Keys, SysopLeaves,
    ::testing::Values(
        LeaveCase{"EscAfterAPaste", CallerLine::kFossilSocket, 0.001, 3000, 0, "\x1b", kLastLine},
        LeaveCase{"EndAfterAPaste", CallerLine::kFossilSocket, 0.001, 3000, 0, "\x1b[F",
                  "Sysop ended chat! No line to drop: caller back to the BBS"},
        LeaveCase{"EscAfterTheCallersFlood", CallerLine::kFossilSocket, 0.001, 0, 100000, "\x1b",
                  kLastLine},
        LeaveCase{"EscBehindA300BpsEcho", CallerLine::kFossilSocket, 300, 0, 30000, "\x1b",
                  kLastLine},
        LeaveCase{"SerialEscAfterAPaste", CallerLine::kSerialPty, 0.001, 3000, 0, "\x1b",
                  "FOSSIL overridden or Not Present.  Normal Comm Routines activated!"}),
    [](const auto& test) { return std::string(test.param.name); });

// The F10 list waits 4 seconds without reading the line; a caller's byte
// arriving then must not keep the wait spinning.
TEST(TimedWait, SleepsWhileACallersByteWaitsUnread) {
  for (const CallerLine line : {CallerLine::kSerialPty, CallerLine::kFossilSocket}) {
    DoorRun run(e2e::NodeFor(TALKDOOR_BIN, line));
    ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
    run.SysopKeys("\x1b[21~");  // F10
    ASSERT_TRUE(run.SysopSees("MACROS")) << run.Dump();
    run.CallerSends("x");
    run.Until([] { return false; }, 0.2);
    const double before = e2e::CpuSeconds(run.pid());
    const auto start = std::chrono::steady_clock::now();
    run.Until([] { return false; }, 2.5);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = e2e::CpuSeconds(run.pid()) - before;
    EXPECT_LT(used, 0.1 * wall) << used << " s of CPU in " << wall << " s of the list's wait";
    // The byte was kept: it shows in the caller's window once the chat is back.
    ASSERT_TRUE(run.Until([&] { return run.sysop().Row(14).find('x') != std::string::npos; }, 10))
        << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
  }
}

// How many times the process has gone to sleep and woken since it started.
long WakeUps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// An idle door sleeps: no timer wakes it to look at the carrier, the kernel
// tells it when the line goes, and it notices that at once.
TEST(IdleDoor, SleepsAndStillSeesAHangUpAtOnce) {
  for (const CallerLine line : {CallerLine::kSerialPty, CallerLine::kFossilSocket}) {
    DoorRun run(e2e::NodeFor(TALKDOOR_BIN, line));
    ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
    ASSERT_TRUE(run.CallerTypes("hi")) << run.Dump();
    run.Until([] { return false; }, 0.5);
    const long before = WakeUps(run.pid());
    run.Until([] { return false; }, 3);
    const long woke = WakeUps(run.pid()) - before;
    EXPECT_LE(woke, 1) << "an idle door woke " << woke << " times in 3 s";

    const auto start = std::chrono::steady_clock::now();
    run.CallerHangsUp();
    ASSERT_TRUE(run.Until(
        [&] {
          const auto log = run.Log();
          return std::find(log.begin(), log.end(), kDropped) != log.end();
        },
        10))
        << run.Dump();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 1.0) << "the hang-up was noticed after " << took << " s";
    ASSERT_TRUE(run.Exits()) << run.Dump();
  }
}

// The door's own driver gives the port up during the shell; a caller who
// hangs up meanwhile leaves a device that answers EIO when it is opened
// again: a dropped carrier, not a port that cannot be opened.
bool PlainShell(const std::string&) {
  return ::setenv("SHELL", "/bin/sh", 1) == 0 && ::setenv("PS1", "shell-ready> ", 1) == 0 &&
         ::setenv("ENV", "/dev/null", 1) == 0;
}

// The door's own driver closes the port for the shell: the line is the BBS's
// while the sysop is away, and the chat's again when the sysop is back. A
// FOSSIL keeps its port open.
TEST(Shell, TheDoorsOwnDriverLetsTheLineGoWhileTheShellRuns) {
  for (const CallerLine line : {CallerLine::kSerialPty, CallerLine::kFossilPty}) {
    const bool serial = line == CallerLine::kSerialPty;
    SCOPED_TRACE(serial ? "serial" : "FOSSIL");
    Node node = e2e::NodeFor(TALKDOOR_BIN, line);
    node.beforeExec = PlainShell;
    node.lineMode = e2e::BbsLineMode;
    DoorRun run(node);
    ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
    EXPECT_NE(e2e::ChangedFromBbsMode(run.LineMode()), "");
    run.SysopKeys("\x1bOQ");  // F2
    ASSERT_TRUE(run.SysopSees("shell-ready>", 20)) << run.Dump();
    EXPECT_EQ(e2e::ChangedFromBbsMode(run.LineMode()) == "", serial)
        << e2e::ChangedFromBbsMode(run.LineMode());
    run.SysopKeys("exit\r");
    ASSERT_TRUE(run.Until(
        [&] { return run.CallerBytes().find("Sysop back from DOS.") != std::string::npos; }, 20))
        << run.Dump();
    ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
    EXPECT_NE(e2e::ChangedFromBbsMode(run.LineMode()), "");
    ASSERT_TRUE(run.CallerTypes("still here")) << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
    EXPECT_EQ(e2e::ChangedFromBbsMode(run.LineMode()), "");
  }
}

TEST(ShellHangUp, ACallerGoneDuringTheShellIsADroppedCarrier) {
  Node node = e2e::NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
  node.beforeExec = PlainShell;
  DoorRun run(node);
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
  run.SysopKeys("\x1bOQ");  // F2
  ASSERT_TRUE(run.SysopSees("shell-ready>", 20)) << run.Dump();
  run.CallerHangsUp();
  run.SysopKeys("exit\r");
  ASSERT_TRUE(run.Exits(20)) << run.Dump();
  EXPECT_EQ(run.Status(), 0);
  const auto log = run.Log();
  ASSERT_GE(log.size(), 2u) << run.Dump();
  EXPECT_EQ(log[log.size() - 2], kDropped) << run.Dump();
  EXPECT_EQ(log.back(), kExited);
}

}  // namespace
