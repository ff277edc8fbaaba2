// Program B built and started as a BBS starts it: its FOSSIL and telnet
// lines, the sysop's cursor keys from a real terminal, the four-line scroll
// and the end message on a real caller's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

const std::string kTitle = "\xB0*>>> ORBIT BBS presents ORBIT Chat <<<*\xB0";
using e2e::kBye;

Node ProgramB(CallerLine line) {
  return e2e::NodeFor(TALKDOOR_B_BIN, line);
}

TEST(ProgramBEndToEnd, FossilCallerGetsTheSysopsCursorKeyAndHangsUp) {
  DoorRun run(ProgramB(CallerLine::kFossilPty));
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();

  // xterm's Up reaches the chat as NUL and scan code 72: a key with no
  // character, which types nothing on either screen.
  run.SysopKeys("a");
  ASSERT_TRUE(run.CallerSees("a")) << run.Dump();
  run.SysopKeys("\x1b[A");
  run.Until([] { return false; }, 0.3);
  run.SysopKeys("b");
  ASSERT_TRUE(
      run.Until([&] { return run.caller().Row(2) == "ab" && run.sysop().Row(2) == "ab"; }, 10))
      << run.Dump();
  EXPECT_EQ(run.CallerBytes().find(std::string("\0H", 2)), std::string::npos);

  run.CallerHangsUp();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  const std::vector<std::string> log = run.Log();
  ASSERT_EQ(log.size(), 5u) << run.Dump();
  EXPECT_EQ(log[0], "TALKDOOR .002 Firing up!");
  EXPECT_EQ(log[2], "FOSSIL present and ACTIVATED!");
  EXPECT_EQ(log[3], "User dropped carrier!");
  EXPECT_EQ(log[4], "GUEST CALLER Exited Door.");
}

TEST(ProgramBEndToEnd, TelnetCallerFillsItsWindowAndSeesTheEndInItsColour) {
  DoorRun run(ProgramB(CallerLine::kTelnetSocket));
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();

  // Eleven lines fill the caller's window; Enter is CR NUL on telnet.
  std::string lines;
  for (int i = 1; i <= 11; ++i) lines += "C" + std::to_string(i) + std::string("\r\0", 2);
  run.CallerSends(lines + "y");
  // Each side's screen is read on its own; wait for both.
  ASSERT_TRUE(
      run.Until([&] { return run.caller().Row(18) == "y" && run.sysop().Row(18) == "y"; }, 15))
      << run.Dump();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(run.caller().Row(14 + k), "C" + std::to_string(8 + k)) << run.Dump();
    EXPECT_EQ(run.sysop().Row(14 + k), "C" + std::to_string(8 + k)) << run.Dump();
  }
  for (int row = 19; row <= 24; ++row) EXPECT_EQ(run.caller().Row(row), "") << run.Dump();
  // Row 24 was typed on without the caller's screen moving.
  EXPECT_NE(run.caller().Row(1).find(kTitle), std::string::npos) << run.Dump();

  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.CallerSees(kBye)) << run.Dump();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(run.caller().Row(1), kBye) << run.Dump();
  EXPECT_EQ(run.caller().At(1, 1).fg, 3) << "the caller's yellow, sent last";
  EXPECT_TRUE(run.caller().At(1, 1).bold);
  const std::vector<std::string> log = run.Log();
  ASSERT_EQ(log.size(), 4u) << run.Dump();
  EXPECT_EQ(log[2], "FOSSIL overridden or Not Present.  Normal Comm Routines activated!");
  EXPECT_EQ(log[3], "GUEST CALLER Exited Door.");
}

// A caller 60 columns wide on a line that tells no width: under
// --charset auto the probe's answer gives it, and the frame and the lines
// stop at column 60 instead of piling into it or wrapping into the windows.
TEST(ProgramBEndToEnd, TheProbeLearnsANarrowCallersWidthAndTheChatKeepsToIt) {
  Node node = ProgramB(CallerLine::kSerialPty);
  node.options = {"--charset", "auto"};
  node.callerCols = 60;
  DoorRun run(node);
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
  ASSERT_TRUE(run.CallerSees("GUEST CALLER")) << run.Dump();
  EXPECT_EQ(run.caller().Row(1), std::string(19, '\xCD') + kTitle) << run.Dump();
  EXPECT_EQ(run.caller().Row(2), "") << "no frame wrapped into the windows\n" << run.Dump();
  EXPECT_EQ(run.caller().Row(14), "") << run.Dump();
  EXPECT_EQ(run.sysop().Row(1), run.caller().Row(1)) << "the sysop sees the frame as cut";

  const std::string ks(50, 'k'), ls(15, 'l');
  run.SysopKeys(ks + " " + ls);
  ASSERT_TRUE(run.Until([&] { return run.caller().Row(3) == ls && run.sysop().Row(3) == ls; }, 10))
      << run.Dump();
  EXPECT_EQ(run.caller().Row(2), ks) << run.Dump();
  EXPECT_EQ(run.sysop().Row(2), ks) << run.Dump();
  const std::vector<std::string> log = run.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Caller's terminal: CP437"), log.end()) << run.Dump();
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
}

}  // namespace
