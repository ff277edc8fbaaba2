// The keys of today's terminal programs, sent by a caller on a pty and on a
// telnet socket: each byte string gives the rows it should on both screens,
// and none of it moves a cursor or changes a colour on either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;

struct Step {
  std::string bytes;
  double pauseAfter = 0;  // seconds, so a lone ESC is seen as one
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> rows;  // the caller window rows it leaves, in order
};

// Index of the caller window row (14-24) that reads `text`, or 0.
int RowReading(const sim::Screen& screen, const std::string& text) {
  for (int row = 14; row <= 24; ++row) {
    if (screen.Row(row) == text) return row;
  }
  return 0;
}

bool FrameInPlace(const sim::Screen& screen) {
  return screen.At(1, 1).ch == 0xCD && screen.At(13, 1).ch == 0xCD &&
         screen.Row(1).find("ORBIT BBS presents ORBIT Chat") != std::string::npos;
}

TEST(CallerKeysE2e, TodaysTerminalBytesShowAsTheirKeysOnBothScreens) {
  const std::vector<Case> cases = {
      {"DEL is Backspace",
       {{"abc\x7f\x7f"
         "d"}},
       {"ad"}},
      {"CR LF is one Enter", {{"one\r\ntwo"}}, {"one", "two"}},
      {"a lone LF is Enter", {{"three\nfour"}}, {"three", "four"}},
      {"VT, FF and BEL are dropped", {{"v\x0b\x0c\x07w"}}, {"vw"}},
      {"a lone ESC, then [3;1H typed", {{"\x1b", 1.0}, {"[3;1Hhi"}}, {"[3;1Hhi"}},
      {"a cursor move sent whole",
       {{"\x1b[3;1HJANE: type your password here"}},
       {"JANE: type your password here"}},
      {"colours and a clear", {{"\x1b[31mred\x1b[2J\x1b[0;44m"}}, {"red"}},
      {"cursor, function and editing keys",
       {{"\x1b[A\x1bOP\x1b[3~\x1b[1;5C\x1b[[Bkeys"}},
       {"keys"}},
      {"a late cursor position report", {{"\x1b[24;80Rlate"}}, {"late"}},
      {"a title report, a DCS answer and Alt+x",
       {{"a\x1b]0;title\x07"
         "b\x1bP1;2|abc\x1b\\c\x1bxd"}},
       {"abcd"}},
      {"bytes above 7F arrive whole", {{"\xE9\x82\xFFok"}}, {"\xE9\x82\xFFok"}},
  };
  struct LineCase {
    const char* name;
    CallerLine line;
    bool bbsMode;  // the line as a BBS set it (parity stripped, XON/XOFF, break a signal)
  };
  for (const LineCase& line : {LineCase{"pty", CallerLine::kSerialPty, false},
                               LineCase{"telnet socket", CallerLine::kTelnetSocket, false},
                               LineCase{"FOSSIL on a BBS's pty", CallerLine::kFossilPty, true}}) {
    SCOPED_TRACE(line.name);
    e2e::Node node = NodeFor(TALKDOOR_BIN, line.line);
    if (line.bbsMode) node.lineMode = e2e::BbsLineMode;
    DoorRun run(node);
    ASSERT_TRUE(run.ChatOpen("ORBIT BBS presents ORBIT Chat")) << run.Dump();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      for (const Step& step : c.steps) {
        run.CallerSends(step.bytes);
        if (step.pauseAfter > 0) run.Until([] { return false; }, step.pauseAfter);
      }
      const std::string& last = c.rows.back();
      ASSERT_TRUE(run.Until(
          [&] { return RowReading(run.sysop(), last) && RowReading(run.caller(), last); }, 10))
          << run.Dump();
      for (sim::Screen* screen : {static_cast<sim::Screen*>(&run.sysop()), &run.caller()}) {
        const int at = RowReading(*screen, last);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
          EXPECT_EQ(screen->Row(at - static_cast<int>(c.rows.size() - 1 - i)), c.rows[i]);
        }
        // In the caller's colour, bright white on black, every cell of it.
        for (int col = 1; col <= static_cast<int>(last.size()); ++col) {
          EXPECT_EQ(screen->At(at, col).bg, 0) << "col " << col;
        }
        EXPECT_TRUE(FrameInPlace(*screen)) << run.Dump();
        for (int row = 2; row <= 12; ++row) EXPECT_EQ(screen->Row(row), "") << "row " << row;
      }
      run.CallerSends("\r");
    }
    // LF, VT and FF on the caller's last row leave the frame where it is.
    for (int i = 0; i < 12; ++i) run.CallerSends("\n");
    run.CallerSends("end\x0b\x0c\n\x0b\x0c\nafter");
    ASSERT_TRUE(run.CallerSees("after")) << run.Dump();
    ASSERT_TRUE(run.SysopSees("after")) << run.Dump();
    EXPECT_TRUE(FrameInPlace(run.caller())) << run.Dump();
    EXPECT_TRUE(FrameInPlace(run.sysop())) << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
  }
}

}  // namespace
