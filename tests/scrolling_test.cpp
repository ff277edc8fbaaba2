// Ending a window's row, and moving a full window up without the terminal's
// own scrolling.
#include "door/chat/scrolling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/screen/ansi.h"
#include "platform/sim/machine.h"
#include "tests/chat_rig.h"

namespace {

using door_test::ChatRig;
using door_test::Drive;

// The sysop's key that ends a chat. Each test that calls Chat scripts it after the typed lines, as
// otherwise the run would have no scripted end.
const std::string kEsc = "\x1b";
// Set as WindowColour by the byte test, so the colour sequence can be found in front of each
// repainted row.
const std::string kColour = "\x1b[;1;35;40m";

// Lines "L1\r" ... for `from` to `to`.
std::string Lines(int from, int to) {
  // The last line gets its return too, and that matters: from row 2, ten returns bring the cursor
  // to row 12, and the eleventh, in Lines(1, 11), makes the window scroll. If `from` is above `to`
  // the result is empty.
  std::string out;
  for (int i = from; i <= to; ++i) out += "L" + std::to_string(i) + "\r";
  return out;
}

// A window has split - 1 slots. Slot i is row 1 + i for window 0 and row split + 1 + i for window
// 1, so with split 12 the caller's slot 1 is row 14 and its last row 24. wantSlots may stop early:
// slots past its end, up to the split, are not compared.
struct NewLineCase {
  const char* what;
  bool programB;
  int split, window, cursorRow;
  int wantRow;
  std::vector<std::string> wantSlots;  // slots 1 ... of the window afterwards
};

// In program A a scroll frees H = split / 2 rows, rounded down, and keeps the rest, the line just
// ended included. Split 12 has 11 slots: 6 are freed and 5 kept, so the cursor goes to the sixth
// row, 7 for the sysop and 19 for the caller. Program B keeps four lines, which puts the cursor on
// the fifth row, 6 or 18.
TEST(WindowNewLine, SlotsAndCursorRows) {
  // Before each call the window's slots hold "s1", "s2", ... and its line "new".
  const std::vector<NewLineCase> cases = {
      {.what = "next row, sysop",
       .programB = false,
       .split = 12,
       .window = 0,
       .cursorRow = 2,
       .wantRow = 3,
       .wantSlots = {"new", "s2"}},
      {.what = "next row, caller",
       .programB = false,
       .split = 12,
       .window = 1,
       .cursorRow = 14,
       .wantRow = 15,
       .wantSlots = {"new", "s2"}},
      {.what = "last row but one, caller",
       .programB = false,
       .split = 12,
       .window = 1,
       .cursorRow = 23,
       .wantRow = 24,
       .wantSlots = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "new", "s11"}},
      {.what = "scroll, sysop",
       .programB = false,
       .split = 12,
       .window = 0,
       .cursorRow = 12,
       .wantRow = 7,
       .wantSlots = {"s7", "s8", "s9", "s10", "new", "", "", "", "", "", ""}},
      {.what = "scroll, caller",
       .programB = false,
       .split = 12,
       .window = 1,
       .cursorRow = 24,
       .wantRow = 19,
       .wantSlots = {"s7", "s8", "s9", "s10", "new", "", "", "", "", "", ""}},
      // 20 rows: windows of 9, the last four kept, the cursor below them.
      {.what = "scroll, 20 rows",
       .programB = false,
       .split = 10,
       .window = 0,
       .cursorRow = 10,
       .wantRow = 6,
       .wantSlots = {"s6", "s7", "s8", "new", "", "", "", "", ""}},
      // 22 or 23 rows: windows of 10; H = 11 / 2 = 5, so five kept and five freed.
      {.what = "scroll, odd split, sysop",
       .programB = false,
       .split = 11,
       .window = 0,
       .cursorRow = 11,
       .wantRow = 7,
       .wantSlots = {"s6", "s7", "s8", "s9", "new", "", "", "", "", ""}},
      {.what = "scroll, odd split, caller",
       .programB = false,
       .split = 11,
       .window = 1,
       .cursorRow = 22,
       .wantRow = 18,
       .wantSlots = {"s6", "s7", "s8", "s9", "new", "", "", "", "", ""}},
      {.what = "program B scroll, sysop",
       .programB = true,
       .split = 12,
       .window = 0,
       .cursorRow = 12,
       .wantRow = 6,
       .wantSlots = {"s8", "s9", "s10", "new", "", "", "", "", "", "", ""}},
      {.what = "program B scroll, caller",
       .programB = true,
       .split = 12,
       .window = 1,
       .cursorRow = 24,
       .wantRow = 18,
       .wantSlots = {"s8", "s9", "s10", "new", "", "", "", "", "", "", ""}},
  };
  for (const NewLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChatRig r;
    door::Door& d = r.Open(Drive::Local, c.programB);
    d.session.SplitRow = static_cast<std::int16_t>(c.split);
    d.CurrentWindow = static_cast<std::int16_t>(c.window);
    door::ChatWindow& w = d.windows[c.window];
    // Every slot is filled, that of the cursor's row too, so a case also shows that "new" replaces
    // the old text there and that no other slot changes without a scroll.
    for (int i = 1; i < c.split; ++i) w.LineBuffer[i] = "s" + std::to_string(i);
    w.CursorRow = static_cast<std::int16_t>(c.cursorRow);
    // Any column but 1 will do: it lets the check below tell a cursor that was sent back from one
    // that was left alone.
    w.CursorCol = 40;
    w.LineText = "new";
    r.Run([&] { door::WindowNewLine(d); });
    EXPECT_EQ(w.CursorRow, c.wantRow);
    EXPECT_EQ(w.CursorCol, 1);
    EXPECT_EQ(w.LineText, "");
    // Slots count from 1 and the expected vector from 0, hence i + 1.
    for (std::size_t i = 0; i < c.wantSlots.size(); ++i) {
      EXPECT_EQ(w.LineBuffer[i + 1], c.wantSlots[i]) << "slot " << i + 1;
    }
    // Slots from the split up were never filled, so text found here would mean that the move ran
    // past the window's end.
    for (int i = c.split; i < 25; ++i) EXPECT_EQ(w.LineBuffer[i], "") << "slot " << i;
    EXPECT_EQ(d.windows[1 - c.window].LineBuffer[1], "") << "the other window is untouched";
  }
}

// Compares the exact bytes sent to the local screen, since two orders of the same steps can leave
// the same picture. The window is the sysop's, rows 2 to 12, so the case at row 5 only moves down
// and those at row 12 scroll.
TEST(WindowNewLine, BytesOfANewRowAndOfEachScroll) {
  struct Case {
    const char* what;
    bool programB;
    int cursorRow;
    std::string want;
  };
  std::string half, four;
  const char* kept[] = {"s7", "s8", "s9", "s10", "new"};
  // Program A repaints each row as colour, position, text, then erase to the end of the row, which
  // clears what is left of a longer old line. i = 1 puts "s7" on row 2; from i = 6, row 7, there
  // is no text and the row is only erased.
  for (int i = 1; i <= 11; ++i) {
    half +=
        kColour + "\x1b[" + std::to_string(1 + i) + ";1H" + (i <= 5 ? kept[i - 1] : "") + "\x1b[K";
  }
  const char* keptB[] = {"s8", "s9", "s10", "new"};
  // Program B erases first and then sends the position a second time before the text. The position
  // goes out twice on the empty rows as well, from k = 5 on.
  for (int k = 1; k <= 11; ++k) {
    const std::string row = "\x1b[" + std::to_string(1 + k) + ";1H";
    four += kColour + row + "\x1b[K" + row + (k <= 4 ? keptB[k - 1] : "");
  }
  const std::vector<Case> cases = {
      {"new row: erased in the colour last sent", false, 5, "\x1b[6;1H\x1b[K\x1b[6;1H"},
      {"half a window", false, 12, half},
      {"program B: four lines", true, 12, four},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChatRig r;
    door::Door& d = r.Open(Drive::Local, c.programB);
    door::ChatWindow& w = d.windows[0];
    w.WindowColour = kColour;
    for (int i = 1; i < 12; ++i) w.LineBuffer[i] = "s" + std::to_string(i);
    w.CursorRow = static_cast<std::int16_t>(c.cursorRow);
    w.LineText = "new";
    // Opening the door may have written to the screen already; only what comes after this point is
    // compared.
    const std::size_t before = r.machine.LocalBytes().size();
    r.Run([&] { door::WindowNewLine(d); });
    EXPECT_EQ(sim::Escaped(r.machine.LocalBytes().substr(before)), sim::Escaped(c.want));
  }
}

// The rows of a window on a screen, from `first`, `count` of them.
std::vector<std::string> Rows(const sim::Screen& s, int first, int count) {
  std::vector<std::string> rows;
  for (int row = first; row < first + count; ++row) rows.push_back(s.Row(row));
  return rows;
}

// The sysop's eleventh return scrolls window 0 on both screens. Rows 2 to 12 then hold L7 to L11
// and six blanks, while the title on row 1, the separator on row 13 and the caller's window from
// row 14 must stay as they were.
TEST(Scrolling, EachWindowMovesUpByHalfAWindow) {
  ChatRig r;
  door::Door& d = r.Open();
  r.machine.CallerSends(1, "y");
  r.machine.CallerSends(1.1, "o");
  r.machine.LocalKeys(2, Lines(1, 11));
  r.machine.LocalKey(3, kEsc);
  r.Chat(d);
  const std::vector<std::string> kept = {"L7", "L8", "L9", "L10", "L11", "", "", "", "", "", ""};
  for (sim::Screen* s : {&r.Caller(), &r.Local()}) {
    EXPECT_EQ(Rows(*s, 2, 11), kept) << s->Dump();
    EXPECT_EQ(s->Row(14), "yo") << "the caller's window stays";
    EXPECT_EQ(s->At(13, 3).ch, 0xBE) << "the separator stays";
    EXPECT_EQ(s->At(1, 1).ch, 0xCD) << "the title stays";
  }
  EXPECT_EQ(d.windows[0].CursorRow, 7);
  EXPECT_EQ(r.Caller().At(2, 1).fg, door::Magenta) << "repainted in the window's colour";
}

// The first scroll comes at the eleventh return and leaves L7 to L11 with six free rows, 19 to 24.
// L12 to L17 fill these, and the return after L17 scrolls again, so the cursor ends on row 19 once
// more.
TEST(Scrolling, CallerWindowAndASecondScroll) {
  ChatRig r;
  door::Door& d = r.Open();
  const std::string typed = Lines(1, 17);
  // The caller's 59 bytes arrive one by one, 0.01 seconds apart. The last comes at 1.58, well
  // before the Escape at 3.
  for (std::size_t i = 0; i < typed.size(); ++i) {
    r.machine.CallerSends(1 + 0.01 * static_cast<double>(i), typed.substr(i, 1));
  }
  r.machine.LocalKey(3, kEsc);
  r.Chat(d);
  // The second scroll keeps L13-L17: L12, the first line after the first
  // scroll, is gone from the window.
  const std::vector<std::string> kept = {"L13", "L14", "L15", "L16", "L17", "", "", "", "", "", ""};
  EXPECT_EQ(Rows(r.Caller(), 14, 11), kept) << r.Caller().Dump();
  EXPECT_EQ(d.windows[1].CursorRow, 19);
  EXPECT_EQ(r.Caller().At(1, 1).ch, 0xCD) << "the caller's screen never scrolled";
}

// The line with the tab is the seventh of eleven, so the scroll moves it to slot 1 and row 2. The
// buffer must hold the spaces the tab became, five here with "cd" at column 8, for the repaint to
// match what was typed.
TEST(Scrolling, RepaintShowsLinesWithTabsAsTyped) {
  ChatRig r;
  door::Door& d = r.Open();
  r.machine.LocalKeys(2, Lines(1, 6) + "ab\tcd ef\r" + Lines(8, 11));
  r.machine.LocalKey(3, kEsc);
  r.Chat(d);
  EXPECT_EQ(r.Caller().Row(2), "ab     cd ef") << r.Caller().Dump();
  EXPECT_EQ(d.windows[0].LineBuffer[1], "ab     cd ef");
}

// A screen of 23 rows gives split 11 and windows of ten rows, so the tenth return, on row 11,
// already scrolls. Five lines stay and the cursor goes to row 7.
TEST(Scrolling, OddSplitKeepsHalfOfTenRows) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Fossil, false, 23, 80);
  r.machine.LocalKeys(2, Lines(1, 10));
  r.machine.LocalKey(3, kEsc);
  r.Chat(d);
  // The rows checked below follow from this split, so a different one stops the test here.
  ASSERT_EQ(d.session.SplitRow, 11);
  const std::vector<std::string> kept = {"L6", "L7", "L8", "L9", "L10", "", "", "", "", ""};
  EXPECT_EQ(Rows(r.Caller(), 2, 10), kept) << r.Caller().Dump();
  EXPECT_EQ(d.windows[0].CursorRow, 7);
  EXPECT_EQ(r.Caller().At(12, 3).ch, 0xBE);
}

// After ten lines the cursor is on row 12, and F1 takes L1 to L10 off the screen but not out of
// the slots. The return after L11 scrolls, and L7 to L10 can come back only from LineBuffer.
TEST(Scrolling, AfterARedrawTheScrollRepaintsFromTheLineBuffer) {
  ChatRig r;
  door::Door& d = r.Open();
  r.machine.LocalKeys(2, Lines(1, 10));
  r.machine.ExtendedKey(3, 59);  // F1 blanks both windows
  r.machine.LocalKeys(4, "L11\r");
  r.machine.LocalKey(5, kEsc);
  r.Chat(d);
  const std::vector<std::string> kept = {"L7", "L8", "L9", "L10", "L11", "", "", "", "", "", ""};
  EXPECT_EQ(Rows(r.Caller(), 2, 11), kept) << r.Caller().Dump();
}

// The same eleven lines as in program A's test, but one line fewer survives: L8 to L11 on rows 2
// to 5, with the cursor on row 6.
TEST(Scrolling, ProgramBKeepsTheLastFourLines) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Serial, true);
  r.machine.LocalKeys(2, Lines(1, 11));
  r.machine.LocalKey(3, kEsc);
  r.Chat(d);
  const std::vector<std::string> kept = {"L8", "L9", "L10", "L11", "", "", "", "", "", "", ""};
  EXPECT_EQ(Rows(r.Caller(), 2, 11), kept) << r.Caller().Dump();
  EXPECT_EQ(d.windows[0].CursorRow, 6);
}

}  // namespace
