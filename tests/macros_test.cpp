// Abbreviation macros: reading MACROS.DEF and expanding finished words in
// both chat windows.
#include "door/chat/macros.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/screen/ansi.h"
#include "platform/sim/machine.h"
#include "tests/chat_rig.h"

namespace {

using door_test::ChatRig;
using door_test::Drive;

const std::string kEsc = "\x1b";

// The parentheses matter: braces could pick the list constructor and give two characters instead
// of n copies. n must not be negative, as the cast would turn it into a huge length.
std::string Rep(int n, char ch) {
  return std::string(static_cast<std::size_t>(n), ch);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens the table into plain pairs, so that one EXPECT_EQ checks names, texts, number and file
// order together.
Pairs Entries(const door::MacroTable& table) {
  Pairs out;
  for (const door::MacroEntry& e : table.entries) out.emplace_back(e.MacroName, e.MacroText);
  return out;
}

// Each case parses a whole file held in a string and compares the complete result, so an extra,
// missing or reordered entry fails as surely as a wrong text. Names come out in upper case while
// texts keep their case, as in "brb,Be Right Back" giving BRB.
TEST(ParseMacros, ReadsPairsOfFields) {
  struct Case {
    const char* name;
    std::string file;
    Pairs entries;
  };
  const std::vector<Case> cases = {
      {"HelpTextExample",
       "MS,MicroSoft\r\nDOS,Disk Operating System\r\n",
       {{"MS", "MicroSoft"}, {"DOS", "Disk Operating System"}}},
      {"LfLineEnds",
       "MS,MicroSoft\nDOS,Disk Operating System\n",
       {{"MS", "MicroSoft"}, {"DOS", "Disk Operating System"}}},
      {"NameUpperCasedTextKept", "brb,Be Right Back\r\n", {{"BRB", "Be Right Back"}}},
      {"QuotedFieldsHoldCommas",
       "\"a,b\",\"one, two, three\"\r\nX,y\r\n",
       {{"A,B", "one, two, three"}, {"X", "y"}}},
      {"BlanksBeforeSkippedBlanksBeforeTheCommaKept",
       "  MS  ,  MicroSoft \r\n",
       {{"MS  ", "MicroSoft "}}},
      {"TabsDropped", "M\tS,Micro\tSoft\r\n", {{"MS", "MicroSoft"}}},
      {"EmptyAbbreviation",
       ",(nothing)\r\nMS,MicroSoft\r\n",
       {{"", "(nothing)"}, {"MS", "MicroSoft"}}},
      {"DuplicatesKeptInFileOrder",
       "MS,first\r\nMS,second\r\n",
       {{"MS", "first"}, {"MS", "second"}}},
      // Fields run in pairs whatever the lines say.
      {"TwoPairsOnALine", "A,1,B,2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"EndsAfterAnAbbreviation", "MS,MicroSoft\r\nDOS", {{"MS", "MicroSoft"}, {"DOS", ""}}},
      {"EndsAfterAnAbbreviationLine",
       "MS,MicroSoft\r\nDOS\r\n",
       {{"MS", "MicroSoft"}, {"DOS", ""}}},
      {"CtrlZEndsTheFile",
       "MS,MicroSoft\r\n\x1a"
       "DOS,Disk\r\n",
       {{"MS", "MicroSoft"}}},
      {"Empty", "", {}},
      // What a planted or careless file would send the caller raw: a title,
      // a screen clear, a cursor move, a terminal query. The control bytes go,
      // the rest is text.
      {"ControlBytesDropped",
       "z\x07z,\x1b]0;T\x07\x1b[2J\x1b[1;1H\x1bP$qm\x1b\\END\x7f\r\n",
       {{"ZZ", "]0;T[2J[1;1HP$qm\\END"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Entries(door::ParseMacros(c.file)), c.entries);
  }
}

// Writes 60 pairs, a1 to a60, and expects the table to stop at 49: the last one kept is A49 with
// "text 49", and a50 to a60 are dropped. Later pairs therefore never push out earlier ones.
TEST(ParseMacros, KeepsTheFirst49Pairs) {
  std::string file;
  for (int i = 1; i <= 60; ++i)
    file += "a" + std::to_string(i) + ",text " + std::to_string(i) + "\r\n";
  const door::MacroTable table = door::ParseMacros(file);
  // Must stop the test on failure, since front() and back() below are undefined on an empty
  // vector.
  ASSERT_EQ(table.entries.size(), 49u);
  EXPECT_EQ(table.entries.front().MacroName, "A1");
  EXPECT_EQ(table.entries.back().MacroName, "A49");
  EXPECT_EQ(table.entries.back().MacroText, "text 49");
}

TEST(LoadMacros, ShowsTheLoadingBoxToBothSidesAndFillsTheTable) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Serial);
  // The file has to exist before LoadMacros runs; without it the load takes the help and pause
  // path tested further down.
  r.machine.WriteFile("MACROS.DEF", "MS,MicroSoft\r\nDOS,Disk Operating System\r\n");
  const double start = r.machine.Now();
  r.Run([&] { door::LoadMacros(d); });

  EXPECT_EQ(Entries(d.macros), (Pairs{{"MS", "MicroSoft"}, {"DOS", "Disk Operating System"}}));
  EXPECT_NEAR(r.machine.Now(), start, 0.05);  // no pause when the file is there
  for (const std::string* bytes : {&r.machine.RemoteBytes(), &r.machine.LocalBytes()}) {
    // A red box, the notice inside it, then the area filled white.
    const std::size_t box = bytes->find("\x1b[0;0;37;41m");
    // The three searches fix the order. A missing box gives npos, which is never below the notice,
    // so the EXPECT_LT fails. A missing notice would let that line pass, hence its own check. The
    // fill is searched from the notice onwards, so an earlier white sequence does not count.
    const std::size_t notice = bytes->find("\x1b[11;3HPlease wait, loading MACROS\r\n");
    const std::size_t fill = bytes->find("\x1b[0;0;37;47m", notice);
    EXPECT_LT(box, notice) << sim::Escaped(*bytes);
    EXPECT_NE(notice, std::string::npos);
    EXPECT_NE(fill, std::string::npos);
  }
  // The fill covers the box and its shadow: rows 10 to 14, columns 1 to 36.
  const sim::Screen& caller = r.Caller();
  // Samples two opposite corners of the area and two cells inside it. Cell 11,3 is where the
  // notice began, so a blank there shows that the fill also wiped the text.
  for (const auto& [row, col] :
       std::vector<std::pair<int, int>>{{10, 1}, {11, 3}, {12, 34}, {14, 36}}) {
    EXPECT_EQ(caller.At(row, col).bg, door::White) << row << "," << col << "\n" << caller.Dump();
    EXPECT_EQ(caller.At(row, col).ch, ' ');
  }
}

// With no MACROS.DEF written, LoadMacros leaves the table empty, prints the help and waits two
// seconds on the simulated clock. The caller gets nothing, even though the door is in serial mode.
TEST(LoadMacros, MissingFileShowsTheHelpLocallyAndPauses) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Serial);
  // Taken after Open, so that only what LoadMacros itself sends would show as growth.
  const std::size_t remoteBefore = r.machine.RemoteBytes().size();
  const double start = r.machine.Now();
  r.Run([&] { door::LoadMacros(d); });

  EXPECT_TRUE(d.macros.entries.empty());
  EXPECT_NEAR(r.machine.Now() - start, 2.0, 0.05);
  EXPECT_EQ(r.machine.RemoteBytes().size(), remoteBefore);
  // Compares the whole local output, not a part of it, so anything else printed locally would fail
  // too. Escaping both sides keeps control bytes readable in a failure message.
  EXPECT_EQ(sim::Escaped(r.machine.LocalBytes()),
            sim::Escaped("Could not Find MACROS.DEF!\r\nMACROS.DEF looks like this....\r\n"
                         "MACRO,FULL SPELLING\r\nI.E.\r\nMS,MicroSoft\r\n"
                         "DOS,Disk Operating System\r\n"));
}

// Typing with a macro table, in the sysop's or the caller's window.
struct ExpandCase {
  const char* name;
  std::string file;
  // Chooses three things at once: who types, which window is checked, and at which screen row that
  // window starts.
  bool caller;
  std::string typed;
  std::vector<std::string> rows;    // the window's rows from its first
  std::vector<std::string> stored;  // its line buffer from slot 1, trailing blanks ignored
  std::string word;                 // WordText afterwards
  int col;                          // CursorCol afterwards
};

// Works on its own copy of the text. The empty() test comes first because back() is undefined on
// an empty string, which is what a line of nothing but blanks ends as.
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(ExpandMacro, FinishedWordsAreExpandedInBothWindows) {
  const std::string ms = "MS,MicroSoft\r\n";
  // After 67 letters and a space a word starts at column 69, so the nine letters of MicroSoft
  // would end at 77 and the cell after them would be 78: it moves to the next row. With 66 letters
  // it starts at 68, ends at 76 and stays.
  const std::string x67 = Rep(67, 'x');
  const std::vector<ExpandCase> cases = {
      {.name = "Sysop",
       .file = ms,
       .caller = false,
       .typed = "ms \r",
       .rows = {"MicroSoft"},
       .stored = {"MicroSoft"},
       .word = "",
       .col = 1},
      {.name = "CallerMixedCase",
       .file = ms,
       .caller = true,
       .typed = "Ms \r",
       .rows = {"MicroSoft"},
       .stored = {"MicroSoft"},
       .word = "",
       .col = 1},
      {.name = "UpperCaseMidLine",
       .file = ms,
       .caller = false,
       .typed = "I use MS daily",
       .rows = {"I use MicroSoft daily"},
       .stored = {},
       .word = "daily",
       .col = 22},
      {.name = "EnterEndsTheWord",
       .file = ms,
       .caller = false,
       .typed = "ms\rok",
       .rows = {"MicroSoft", "ok"},
       .stored = {"MicroSoft"},
       .word = "ok",
       .col = 3},
      {.name = "WholeWordOnly",
       .file = ms,
       .caller = false,
       .typed = "msdos ms2 \r",
       .rows = {"msdos ms2"},
       .stored = {"msdos ms2"},
       .word = "",
       .col = 1},
      {.name = "ControlBytesNeverReachTheScreens",
       .file = "zz,\x1b]0;T\x07\x1b[2Jok\r\n",
       .caller = true,
       .typed = "a zz b",
       .rows = {"a ]0;T[2Jok b"},
       .stored = {},
       .word = "b",
       .col = 14},
      {.name = "FirstOfTwoDuplicates",
       .file = "MS,first\r\nMS,second\r\n",
       .caller = false,
       .typed = "ms \r",
       .rows = {"first"},
       .stored = {"first"},
       .word = "",
       .col = 1},
      // The rest of the typed word is blanked on both screens.
      {.name = "ShorterThanItsAbbreviation",
       .file = "LONGABBR,ok\r\n",
       .caller = true,
       .typed = "longabbr ",
       .rows = {"ok"},
       .stored = {},
       .word = "",
       .col = 4},
      {.name = "ShorterThenEnter",
       .file = "SHORTEN,ab\r\n",
       .caller = false,
       .typed = "shorten \r",
       .rows = {"ab"},
       .stored = {"ab"},
       .word = "",
       .col = 1},
      {.name = "NoExpansionLeavesNoWord",
       .file = "MS,MicroSoft\r\nGONE",
       .caller = false,
       .typed = "x gone y",
       .rows = {"x  y"},
       .stored = {},
       .word = "y",
       .col = 5},
      // A word end with no word typed uses the empty abbreviation.
      {.name = "EmptyAbbreviationOnASecondSpace",
       .file = ",-\r\n",
       .caller = false,
       .typed = "a  ",
       .rows = {"a -"},
       .stored = {},
       .word = "",
       .col = 5},
      // Fits exactly: the cell after it is column 77.
      {.name = "FitsToColumn76",
       .file = ms,
       .caller = false,
       .typed = Rep(66, 'x') + " ms ",
       .rows = {Rep(66, 'x') + " MicroSoft"},
       .stored = {},
       .word = "",
       .col = 78},
      // Would reach column 78: the expansion starts the next row, a blank cell after it.
      {.name = "DoesNotFitAfterASpace",
       .file = ms,
       .caller = false,
       .typed = x67 + " ms ok",
       .rows = {x67, "MicroSoft ok"},
       .stored = {x67},
       .word = "ok",
       .col = 13},
      {.name = "DoesNotFitAfterEnter",
       .file = ms,
       .caller = false,
       .typed = x67 + " ms\rok",
       .rows = {x67, "MicroSoft", "ok"},
       .stored = {x67, "MicroSoft"},
       .word = "ok",
       .col = 3},
      {.name = "DoesNotFitCallerAfterEnter",
       .file = ms,
       .caller = true,
       .typed = x67 + " MS\r\r",
       .rows = {x67, "MicroSoft", ""},
       .stored = {x67, "MicroSoft", ""},
       .word = "",
       .col = 1},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so no window text, cursor or pending expansion carries over from
    // the one before.
    ChatRig r;
    door::Door& d = r.Open();
    // Fills the table straight from the case's text, which keeps the loading box and the
    // missing-file pause out of these runs.
    d.macros = door::ParseMacros(c.file);
    if (c.caller) {
      r.machine.CallerSends(1, c.typed);
    } else {
      r.machine.LocalKeys(1, c.typed);
    }
    // Escape comes from the local keyboard in the caller's cases too, and after the typed text, so
    // the windows are inspected once all of it has been handled.
    r.machine.LocalKey(5, kEsc);
    r.Chat(d);

    // The caller's window begins at screen row 14 and the sysop's at row 2, so rows[0] is compared
    // with that row.
    const int top = c.caller ? 14 : 2;
    // Whoever types, the same text must stand on both screens.
    for (sim::Screen* s : {&r.Caller(), &r.Local()}) {
      for (std::size_t i = 0; i < c.rows.size(); ++i) {
        EXPECT_EQ(s->Row(top + static_cast<int>(i)), c.rows[i]) << s->Dump();
      }
    }
    const door::ChatWindow& w = d.windows[c.caller ? door::CallerWindow : door::SysopWindow];
    // Slot 0 is not used here: stored[0] belongs to slot 1. Cases that never finish a line leave
    // the list empty, and then nothing is compared.
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
      EXPECT_EQ(TrimRight(w.LineBuffer[i + 1]), c.stored[i]) << "slot " << i + 1;
    }
    EXPECT_EQ(w.WordText, c.word);
    EXPECT_EQ(w.CursorCol, c.col);
    // An expansion moved to the next row sets up work for later; by the end of every case it must
    // have been used up.
    EXPECT_FALSE(d.ExpansionPending);
  }
}

// The expansion that went to the next row is sent once: neither Enter nor the
// following word ends repeat it.
TEST(ExpandMacro, ExpansionMovedByEnterIsShownOnce) {
  ChatRig r;
  door::Door& d = r.Open();
  d.macros = door::ParseMacros("MS,MicroSoft\r\n");
  // The moved expansion is followed by three more word ends, after ab, cd and ef, each of which
  // could send it again if the pending state were not cleared.
  r.machine.LocalKeys(1, Rep(67, 'x') + " ms\rab cd ef\r");
  r.machine.LocalKey(5, kEsc);
  r.Chat(d);
  const std::string& bytes = r.machine.RemoteBytes();
  // First and last occurrence being the same means at most one. It would also hold with none at
  // all, which the check of slot 2 below rules out.
  EXPECT_EQ(bytes.find("MicroSoft"), bytes.rfind("MicroSoft")) << sim::Escaped(bytes);
  const door::ChatWindow& w = d.windows[door::SysopWindow];
  EXPECT_EQ(w.LineBuffer[2], "MicroSoft");
  EXPECT_EQ(w.LineBuffer[3], "ab cd ef");
  // Screen row 4 is the window's third row: the x row is 2 and MicroSoft is 3.
  EXPECT_EQ(r.Caller().Row(4), "ab cd ef") << r.Caller().Dump();
}

// On a window's last row the move to the next row scrolls the window; the
// row repainted there must not show the expansion too.
TEST(ExpandMacro, ExpansionThatDoesNotFitOnTheLastRowIsShownOnce) {
  // Four runs: each window, with the word ended by a space and by Enter, as both endings have to
  // cope with the scroll.
  for (const bool caller : {false, true}) {
    for (const std::string end : {" ok", "\rok"}) {
      SCOPED_TRACE(std::string(caller ? "caller" : "sysop") +
                   (end == " ok" ? ", space" : ", Enter"));
      ChatRig r;
      door::Door& d = r.Open();
      d.macros = door::ParseMacros("MS,MicroSoft\r\n");
      // Ten lines fill rows 1-10 of the window; the 11th is its last.
      std::string typed;
      for (int i = 0; i < 10; ++i) typed += "line" + std::to_string(i) + "\r";
      // On the 11th row the word starts at column 69, so its expansion does not fit and there is
      // no row below to take it without scrolling.
      typed += Rep(67, 'x') + " ms" + end;
      if (caller) {
        r.machine.CallerSends(1, typed);
      } else {
        r.machine.LocalKeys(1, typed);
      }
      r.machine.LocalKey(5, kEsc);
      r.Chat(d);
      const int top = caller ? 14 : 2;
      for (sim::Screen* s : {&r.Caller(), &r.Local()}) {
        // Counts rows showing the expansion over all 11 rows of the window. Two would mean that
        // the repainted x row kept it as well; zero, that the scroll lost it.
        int shown = 0;
        for (int row = top; row < top + 11; ++row) {
          shown += s->Row(row).find("MicroSoft") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(shown, 1) << s->Dump();
        // After the scroll: lines 6-9, the x row, then the expansion's row.
        EXPECT_EQ(s->Row(top + 4), Rep(67, 'x')) << s->Dump();
        // After a space the next word follows on the expansion's row; after Enter it goes one row
        // further down, so MicroSoft stands alone.
        EXPECT_EQ(s->Row(top + 5), end == " ok" ? "MicroSoft ok" : "MicroSoft") << s->Dump();
      }
      const door::ChatWindow& w = d.windows[caller ? door::CallerWindow : door::SysopWindow];
      // Slot 5 goes with screen row top + 4, so buffer and screen must have scrolled together.
      EXPECT_EQ(TrimRight(w.LineBuffer[5]), Rep(67, 'x'));
      EXPECT_FALSE(d.ExpansionPending);
    }
  }
}

TEST(ExpandMacro, ExpansionIsSentAtTheTypedWordInTheWindowColour) {
  ChatRig r;
  door::Door& d = r.Open();
  d.macros = door::ParseMacros("MS,MicroSoft\r\n");
  r.machine.LocalKeys(1, "ab ms ");
  r.machine.LocalKey(5, kEsc);
  r.Chat(d);
  // In "40ms" the m ends the colour sequence and the s is the typed letter, at column 5. The
  // cursor then goes back to column 4, where the word began, and MicroSoft covers columns 4 to 12.
  // The space that ended the word is therefore sent at column 13, not at 6 where it was typed.
  EXPECT_NE(r.machine.RemoteBytes().find("\x1b[2;5H\x1b[;1;35;40ms\r\n"
                                         "\x1b[2;4H\x1b[;1;35;40mMicroSoft"
                                         "\x1b[2;13H\x1b[;1;35;40m \r\n"),
            std::string::npos)
      << sim::Escaped(r.machine.RemoteBytes());
}

}  // namespace
