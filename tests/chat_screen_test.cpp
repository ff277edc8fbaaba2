// The chat's frame on both screens, its set-up and its end.
#include "door/chat/chat_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/screen/ansi.h"
#include "platform/sim/machine.h"
#include "tests/chat_rig.h"

namespace {

using door_test::ChatRig;
using door_test::Drive;

std::string Rep(int n, char ch) {
  return std::string(static_cast<std::size_t>(n), ch);
}

// The row with `at` replaced from column `col` on.
std::string Over(std::string row, int col, const std::string& at) {
  return row.replace(static_cast<std::size_t>(col - 1), at.size(), at);
}

void ExpectLook(const sim::Screen& s, int row, int col, int fg, int bg) {
  const sim::Cell cell = s.At(row, col);
  EXPECT_EQ(cell.fg, fg) << "at " << row << "," << col;
  EXPECT_EQ(cell.bg, bg) << "at " << row << "," << col;
  EXPECT_TRUE(cell.bold) << "at " << row << "," << col;
}

TEST(ChatScreen, FrameOnBothScreens) {
  ChatRig r;
  door::Door& d = r.Open();
  r.Run([&] { door::BeginChat(d); });

  const std::string rule = Rep(80, '\xCD');
  const std::string title = Over(rule, 24, "\xB5 ORBIT BBS presents ORBIT Chat \xC6");
  const std::string separator = Over(Over(rule, 3, "\xBEJANE SYSOP\xD4"), 43, "\xB8JOHN DOE\xD5");
  for (sim::Screen* screen : {&r.Caller(), &r.Local()}) {
    SCOPED_TRACE(screen == &r.Caller() ? "caller" : "local");
    const sim::Screen& s = *screen;
    EXPECT_EQ(s.Row(1), title) << s.Dump();
    EXPECT_EQ(s.Row(13), separator);
    for (int row = 2; row <= 24; ++row) {
      if (row != 13) {
        EXPECT_EQ(s.Row(row), "") << row;
      }
    }
    for (const int col : {1, 24, 56, 80}) {
      ExpectLook(s, 1, col, door::White, door::Blue);
      ExpectLook(s, 13, col, door::White, door::Blue);
    }
    EXPECT_EQ(s.CursorRow(), 2);
    EXPECT_EQ(s.CursorCol(), 1);
  }
  EXPECT_EQ(d.session.StatusColour, "\x1b[;1;37;44m") << "the status line takes the frame colour";
  EXPECT_EQ(d.windows[door::CallerWindow].CursorRow, 14);
}

TEST(ChatScreen, TitleColumnRoundsHalfToEven) {
  struct Case {
    int nameLength;
    int column;
  };
  const std::vector<Case> cases = {
      {9, 24},   // title 33: 40 - 16.5 = 23.5, to 24
      {11, 22},  // title 35: 22.5, to 22
      {10, 23},  // title 34: exactly 23
      {24, 16},  // title 48
      {25, 16},  // title 49: 15.5, to 16
      {54, 1},   // title 78: the longest that starts in column 1
      {56, 1},   // would start in column 0: the name is cut to 54
      {90, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameLength);
    ChatRig r;
    door::Door& d = r.Open();
    d.session.BbsName = Rep(c.nameLength, 'N');
    r.Run([&] { door::BeginChat(d); });
    const sim::Screen& s = r.Caller();
    const int length = std::min(c.nameLength, 54) + 24;
    EXPECT_EQ(s.At(1, c.column).ch, 0xB5) << s.Dump();
    EXPECT_EQ(s.At(1, c.column + length - 1).ch, 0xC6);
    if (c.column > 1) {
      EXPECT_EQ(s.At(1, c.column - 1).ch, 0xCD);
    }
    EXPECT_EQ(s.At(1, c.column + length).ch, 0xCD);
  }
}

TEST(ChatScreen, LongNamesAreCutToTheirPlaces) {
  ChatRig r;
  door::Door& d = r.Open();
  d.session.SysopName = Rep(20, 'S') + " " + Rep(25, 'L');
  d.session.UserName = Rep(50, 'U');
  r.Run([&] { door::BeginChat(d); });
  const sim::Screen& s = r.Caller();
  // The sysop's label ends before the caller's starts; the caller's at column 80.
  EXPECT_EQ(s.Text(13, 3, 40), "\xBE" + Rep(20, 'S') + " " + Rep(17, 'L') + "\xD4") << s.Dump();
  EXPECT_EQ(s.Text(13, 43, 38), "\xB8" + Rep(36, 'U') + "\xD5");
  EXPECT_EQ(s.Row(14), "") << "nothing ran on past the row";
}

// A caller narrower than 80 columns: rules, title and labels end at its last
// column, so nothing of the frame wraps into the windows and typing starts
// clean in both. (Program B keeps 80 x 24 as it never asks the terminal; its
// frame is drawn by the same code, here given the width as if it had.)
TEST(ChatScreen, NarrowCallerGetsTheFrameCutToItsWidth) {
  for (const bool programB : {false, true}) {
    for (const int cols : {50, 60, 64}) {
      SCOPED_TRACE(std::string(programB ? "B, " : "A, ") + std::to_string(cols) + " columns");
      ChatRig r;
      door::Door& d = r.Open(Drive::Fossil, programB, 24, cols);
      d.variant.detectTerminal = true;
      r.machine.LocalKeys(1, "hi");
      r.machine.CallerSends(2, "yo");
      r.machine.LocalKey(3, "\x1b");
      r.Chat(d);
      ASSERT_EQ(d.session.ScreenCols, cols);
      const std::string title = programB ? "\xB0*>>> ORBIT BBS" : "\xB5 ORBIT BBS presents";
      for (sim::Screen* s : {&r.Caller(), &r.Local()}) {
        EXPECT_NE(s->Row(1).find(title), std::string::npos) << s->Dump();
        // The frame reaches the last column and no further.
        EXPECT_EQ(s->At(1, cols).bg, 4) << s->Dump();
        EXPECT_EQ(s->Row(13).size(), static_cast<std::size_t>(cols)) << s->Dump();
        EXPECT_NE(s->Row(13).find("JOHN"), std::string::npos);
        EXPECT_EQ(s->Row(2), "hi") << s->Dump();
        EXPECT_EQ(s->Row(14), "yo") << s->Dump();
      }
    }
  }
}

TEST(ChatScreen, LayoutFollowsTheReportedHeight) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Fossil, false, 20, 80);
  r.Run([&] { door::BeginChat(d); });
  const sim::Screen& s = r.Caller();
  EXPECT_EQ(d.session.SplitRow, 10);
  EXPECT_EQ(s.At(11, 3).ch, 0xBE) << s.Dump();
  EXPECT_EQ(s.At(11, 43).ch, 0xB8);
  EXPECT_EQ(s.Row(13), "");
  EXPECT_EQ(d.windows[door::SysopWindow].CursorRow, 2);
  EXPECT_EQ(d.windows[door::CallerWindow].CursorRow, 12);
}

TEST(ChatScreen, EndLeavesOnlyTheMessageInDefaultColours) {
  for (const bool programB : {false, true}) {
    SCOPED_TRACE(programB ? "B" : "A");
    ChatRig r;
    door::Door& d = r.Open(Drive::Fossil, programB);
    d.session.StatusColour = "before";
    r.machine.LocalKeys(1, "hello\x1b");
    r.Run([&] { door::ChatSession(d); });
    EXPECT_EQ(d.session.StatusColour, "before");
    EXPECT_EQ(d.session.KeySource, door::KeyFrom::Nobody);
    const std::string& bytes = r.machine.RemoteBytes();
    // A resets the colour and clears again; B writes the message as it stands.
    const std::string end =
        programB ? "Chat over.  BBS resuming\r\n" : "\x1b[2JChat over.  BBS resuming\r\n";
    ASSERT_GE(bytes.size(), end.size());
    EXPECT_EQ(sim::Escaped(bytes.substr(bytes.size() - end.size())), sim::Escaped(end));
    if (!programB) {
      EXPECT_NE(bytes.find("\x1b[0m\r\n\x1b[2JChat over"), std::string::npos);
    }
    const sim::Screen& s = r.Caller();
    int shown = 0;
    for (int row = 1; row <= 24; ++row) {
      const std::string text = s.Row(row);
      if (text.empty()) continue;
      ++shown;
      EXPECT_EQ(text, "Chat over.  BBS resuming") << s.Dump();
      if (!programB) {
        EXPECT_EQ(s.At(row, 1).fg, 7);
        EXPECT_FALSE(s.At(row, 1).bold);
        EXPECT_EQ(s.At(row, 1).bg, 0);
      }
    }
    EXPECT_EQ(shown, 1) << s.Dump();
  }
}

TEST(ChatScreen, ProgramBFrameAndClearedWindows) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Serial, true);
  r.Run([&] { door::BeginChat(d); });
  const sim::Screen& s = r.Caller();
  // Title of 41 characters: 40 - 20.5 = 19.5, to 20.
  EXPECT_EQ(s.Text(1, 20, 41), "\xB0*>>> ORBIT BBS presents ORBIT Chat <<<*\xB0") << s.Dump();
  ExpectLook(s, 1, 20, door::Yellow, door::Blue);
  ExpectLook(s, 1, 60, door::Yellow, door::Blue);
  ExpectLook(s, 1, 19, door::Cyan, door::Blue);
  EXPECT_EQ(s.Text(13, 3, 14), "\xB0\x18JANE SYSOP\x18\xB0");
  EXPECT_EQ(s.Text(13, 43, 12), "\xB0\x19JOHN DOE\x19\xB0");
  ExpectLook(s, 13, 3, door::Cyan, door::Blue);
  ExpectLook(s, 13, 80, door::Cyan, door::Blue);

  // The windows are emptied in default colours, row by row; no cursor
  // positioning ends the drawing.
  std::string clear = "\x1b[0m";
  for (int row = 2; row <= 12; ++row) clear += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
  clear += "\x1b[0m";
  for (int row = 14; row <= 24; ++row) clear += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
  const std::string& bytes = r.machine.RemoteBytes();
  EXPECT_NE(bytes.find(clear + "\x1b[2;1H"), std::string::npos) << sim::Escaped(bytes);
  EXPECT_EQ(s.At(5, 5).bg, 0);
}

}  // namespace
