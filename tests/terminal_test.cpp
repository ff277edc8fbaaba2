// The caller's screen size, asked of the terminal before the chat.
#include "door/session/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/door_rig.h"

namespace {

using Rig = door_test::DoorRig;
using door_test::Drive;
using door_test::DriveName;

// Checks how the door learns the caller's screen size: it sends a cursor query, reads the reply
// and sets ScreenRows, ScreenCols and SplitRow. FindCursorReport is tested alone on fixed strings,
// the rest through DetectTerminal on a simulated line. Bytes that are not part of the report must
// end up in heldCallerInput, so that the chat can still read what the caller typed meanwhile.
// Attached callers either answer the query by themselves or have that turned off, in which case
// the test scripts the reply and its timing.
const std::string kQuery = "\x1b[99C\x1b[99C\x1b[99B\x1b[6n";

// The split is half the rows, rounded down: 23 rows give 11.
struct Size {
  int rows, cols, split;
};

void ExpectSize(const door::Door& d, const Size& want) {
  EXPECT_EQ(d.session.ScreenRows, want.rows);
  EXPECT_EQ(d.session.ScreenCols, want.cols);
  EXPECT_EQ(d.session.SplitRow, want.split);
}

TEST(CursorReport, FindsTheReportAnywhereInTheReply) {
  struct Case {
    std::string reply;
    bool found, complete;
    // start is the index of the ESC and end is one past the R: in "ab" followed by the 8-byte
    // report they are 2 and 10.
    std::size_t start, end;
  };
  const std::vector<Case> cases = {
      {"", false, false, 0, 0},
      {"hello", false, false, 0, 0},
      {"\x1b[24;80R", true, true, 0, 8},
      {"ab\x1b[24;80Rmore", true, true, 2, 10},
      {"\x1b[24R", true, false, 0, 0},    // no semicolon
      {"\x1b[24;80", true, false, 0, 0},  // no R yet
      {"R;\x1b[1", true, false, 2, 0},    // ; and R before the ESC [ do not count
      {"\x1b"
       "x[1;2R",
       false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::Escaped(c.reply));
    const door::CursorReport r = door::FindCursorReport(c.reply);
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(r.complete, c.complete);
    // start has a meaning only when the opening was found, and end only when the report is
    // complete; the table's zeros elsewhere are not compared.
    if (c.found) {
      EXPECT_EQ(r.start, c.start);
    }
    if (c.complete) {
      EXPECT_EQ(r.end, c.end);
    }
  }
}

TEST(DetectTerminal, TakesTheSizeTheTerminalReports) {
  struct Case {
    int rows, cols;
    Size want;
  };
  // Larger screens are cut to 24 x 80 and smaller ones kept, down to 6 x 44. Below either limit
  // both values fall back, not just the small one: 5 x 80 gives 24 x 80, and so does 24 x 43.
  const std::vector<Case> cases = {
      {24, 80, {24, 80, 12}}, {25, 80, {24, 80, 12}}, {43, 132, {24, 80, 12}},
      {16, 64, {16, 64, 8}},  {23, 80, {23, 80, 11}}, {20, 80, {20, 80, 10}},
      {6, 44, {6, 44, 3}},     // the smallest that lays out: windows of 2 rows, the tabs fit
      {5, 80, {24, 80, 12}},   // windows of one row: too small
      {24, 43, {24, 80, 12}},  // the caller's label cannot start in column 43
  };
  for (const Drive setup : {Drive::Fossil, Drive::Serial}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(DriveName(setup)) + " " + std::to_string(c.rows) + "x" +
                   std::to_string(c.cols));
      Rig r;
      sim::CallerOptions options;
      options.rows = c.rows;
      options.cols = c.cols;
      r.machine.AttachCaller(options);
      door::Door& d = r.OpenDoor(setup);
      r.Run([&] { door::DetectTerminal(d); });
      ExpectSize(d, c.want);
      // The query moves the cursor as far right and down as it will go and asks where it is; a
      // terminal stops the cursor at its edge, so the answer is its size. One move of 99 from
      // column 1 gets to column 100, short of 132, hence the second.
      EXPECT_EQ(sim::Escaped(r.machine.RemoteBytes()), sim::Escaped(kQuery));
      EXPECT_EQ(r.machine.LocalBytes(), "") << "the local screen gets nothing";
      EXPECT_LT(r.machine.Now(), 0.5) << "an answering terminal is not waited for";
      EXPECT_EQ(d.heldCallerInput, "");
    }
  }
}

TEST(DetectTerminal, PurgesBeforeAskingAndLeavesTheAnswerOutOfTheChat) {
  Rig r;
  r.AttachCaller(1);
  // Already waiting when the door starts, so the purge at time 0 has to remove it. Otherwise it
  // would be read in front of the report and handed to the chat.
  r.machine.CallerSends(0, "stale");
  door::Door& d = r.OpenDoor(Drive::Fossil);
  r.Run([&] { door::DetectTerminal(d); });
  EXPECT_EQ(r.Effects("purge"), std::vector<std::string>{"purge @0.00"});
  EXPECT_EQ(d.heldCallerInput, "") << "what waited before the query is not the chat's";
}

// Replies the terminal does not give by itself, with what the chat is handed.
TEST(ReadCursorReport, GathersTheReplyAndHandsOtherBytesToTheChat) {
  struct Part {
    double at;
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::vector<Part> parts;
    Size want;
    std::string heldCaller;
    // Upper limit for the finishing time; the test also requires that no more than 0.2 s is
    // missing from it. A reply completed at 0.6 s has 0.7, and 2.1 stands for the full wait of
    // about 2 s.
    double endsBy;
  };
  // A finished report is cut out and the bytes around it are joined, so "ab" and "more" become
  // "abmore". Without one, everything received is handed over unchanged, the broken report
  // included.
  const std::vector<Case> cases = {
      {"text before and after", {{0.1, "ab\x1b[24;80Rmore"}}, {24, 80, 12}, "abmore", 0.2},
      {"split over reads", {{0.1, "\x1b[16"}, {0.3, ";6"}, {0.6, "4R"}}, {16, 64, 8}, "", 0.7},
      {"typing before the answer", {{0.1, "hi"}, {0.4, "\x1b[20;80R"}}, {20, 80, 10}, "hi", 0.5},
      // Not an answer the size is read from: the chat's key reader takes
      // these whole, with any rest that comes later.
      {"no semicolon", {{0.1, "\x1b[24R"}}, {24, 80, 12}, "\x1b[24R", 2.1},
      {"unfinished", {{0.1, "x\x1b[16;6"}}, {24, 80, 12}, "x\x1b[16;6", 2.1},
      {"no answer, only typing", {{0.5, "hello"}}, {24, 80, 12}, "hello", 2.1},
      {"nothing at all", {}, {24, 80, 12}, "", 2.1},
      {"answer too late", {{2.5, "\x1b[16;64R"}}, {24, 80, 12}, "", 2.1},
  };
  for (const Drive setup : {Drive::Fossil, Drive::Serial}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(DriveName(setup)) + ": " + c.what);
      Rig r;
      sim::CallerOptions options;
      // Turns off the terminal's own answer, so that the scripted parts are the only bytes to
      // arrive.
      options.answersCursorQuery = false;
      r.machine.AttachCaller(options);
      for (const Part& p : c.parts) r.machine.CallerSends(p.at, p.bytes);
      door::Door& d = r.OpenDoor(setup);
      r.Run([&] { door::DetectTerminal(d); });
      ExpectSize(d, c.want);
      EXPECT_LT(r.machine.Now(), c.endsBy);
      EXPECT_GE(r.machine.Now(), c.endsBy - 0.2);
      EXPECT_EQ(sim::Escaped(d.heldCallerInput), sim::Escaped(c.heldCaller));
      EXPECT_LE(r.Effects("purge").size(), 1u)
          << "only the purge before the query: typing after the reply stays";
    }
  }
}

TEST(ReadCursorReport, LeavesSysopKeysInTheKeyboard) {
  Rig r;
  sim::CallerOptions options;
  options.answersCursorQuery = false;
  r.machine.AttachCaller(options);
  // Both sysop keys come before the report, while the door is waiting for it, so a reader that
  // also took local keys would consume them.
  r.machine.LocalKey(0.1, "q");
  r.machine.ExtendedKey(0.2, 59);  // a sysop command stays a command
  r.machine.CallerSends(0.3, "x");
  r.machine.CallerSends(0.4, "\x1b[16;64R");
  door::Door& d = r.OpenDoor(Drive::Serial);
  r.Run([&] { door::DetectTerminal(d); });
  ExpectSize(d, {16, 64, 8});
  EXPECT_EQ(d.heldCallerInput, "x");
  platform::Keyboard& keyboard = r.machine.platform().keyboard;
  // Read back in the order typed. The second is the extended key: NUL, then 59, which is the
  // character ";".
  EXPECT_EQ(keyboard.ReadKey(), "q");
  EXPECT_EQ(sim::Escaped(keyboard.ReadKey()), "\\x00;");
}

TEST(DetectTerminal, AsksNothingInLocalModeOrInProgramB) {
  struct Case {
    const char* what;
    Drive setup;
    bool programB;
  };
  for (const Case& c : std::vector<Case>{{"local mode", Drive::Local, false},
                                         {"program B on a line", Drive::Serial, true}}) {
    SCOPED_TRACE(c.what);
    Rig r;
    sim::CallerOptions options;
    // A size unlike the defaults: if the door did ask, the terminal would answer and 16 x 64 would
    // show up in the result.
    options.rows = 16;
    options.cols = 64;
    r.machine.AttachCaller(options);
    door::Door& d = r.OpenDoor(c.setup, 1, c.programB);
    // Spoiled on purpose, so that the 24 expected below must have been written by DetectTerminal
    // and not left from the door's creation.
    d.session.ScreenRows = 5;  // the defaults are set again
    r.Run([&] { door::DetectTerminal(d); });
    ExpectSize(d, {24, 80, 12});
    EXPECT_EQ(r.machine.RemoteBytes(), "");
    EXPECT_EQ(r.machine.Now(), 0.0) << "nothing is waited for";
  }
}

TEST(DetectTerminal, LostCarrierWhileWaitingEndsTheDoor) {
  Rig r;
  sim::CallerOptions options;
  options.answersCursorQuery = false;
  r.machine.AttachCaller(options);
  // Carrier goes at 0.5 s, well inside the 2 s wait for a reply that never comes. Ending by 1.6 s
  // shows that the wait is broken off and not sat out.
  r.machine.Carrier(0.5, false);
  door::Door& d = r.OpenDoor(Drive::Fossil);
  d.session.NodeNumber = "1";
  EXPECT_TRUE(r.Run([&] { door::DetectTerminal(d); }));
  EXPECT_LT(r.machine.Now(), 1.6) << "noticed at 0.5 s, then the exit's one second";
  const auto log = r.Log();
  EXPECT_TRUE(std::find_if(log.begin(), log.end(), [](const std::string& line) {
                return line.find("User dropped carrier!") != std::string::npos;
              }) != log.end());
}

}  // namespace
