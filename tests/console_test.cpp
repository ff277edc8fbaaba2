// The DOS console both machines show: the cells under the DOS console's
// rules, and the painter that brings a terminal up to them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console/dos_console.h"
#include "platform/console/painter.h"
#include "platform/cp437.h"
#include "platform/sim/machine.h"

namespace {

using console::Cells;
using console::DosConsole;
using sim::Escaped;

struct RowWanted {
  int row;
  std::string text;
};

struct RuleCase {
  const char* name;
  std::string bytes;
  int row, col;                  // the cursor afterwards
  std::vector<RowWanted> rows;   // rows as they read afterwards
  int attrRow = 0, attrCol = 0;  // a cell whose attribute is checked, 0: none
  int attr = 0x07;
};

TEST(ConsoleCells, FollowTheDosConsolesRules) {
  const std::vector<RuleCase> cases = {
      {.name = "EraseDisplayHomesTheCursorAndUsesThePen",
       .bytes = "\x1b[10;10Hx\x1b[44m\x1b[2J",
       .row = 1,
       .col = 1,
       .rows = {{10, ""}},
       .attrRow = 25,
       .attrCol = 80,
       .attr = 0x17},
      {.name = "LineFeedKeepsTheColumn",
       .bytes = "abc\ndef",
       .row = 2,
       .col = 7,
       .rows = {{1, "abc"}, {2, "   def"}}},
      {.name = "CarriageReturnLineFeedStartsTheNextRow",
       .bytes = "abc\r\ndef",
       .row = 2,
       .col = 4,
       .rows = {{1, "abc"}, {2, "def"}}},
      {.name = "TheLastColumnWrapsAtOnce",
       .bytes = "\x1b[3;79Habc",
       .row = 4,
       .col = 2,
       .rows = {{3, std::string(78, ' ') + "ab"}, {4, "c"}}},
      {.name = "TheLastCellScrollsTheScreen",
       .bytes = "top\x1b[25;80H\x1b[42mZ",
       .row = 25,
       .col = 1,
       .rows = {{1, ""}, {24, std::string(79, ' ') + "Z"}, {25, ""}},
       .attrRow = 25,
       .attrCol = 1,
       .attr = 0x27},
      {.name = "LineFeedOnTheLastRowScrolls",
       .bytes = "top\x1b[25;5Hlast\n",
       .row = 25,
       .col = 9,
       .rows = {{1, ""}, {24, "    last"}, {25, ""}}},
      {.name = "SaveAndRestoreTheCursor",
       .bytes = "\x1b[5;7H\x1b[s\x1b[20;1Hsomewhere\x1b[uback",
       .row = 5,
       .col = 11,
       .rows = {{5, "      back"}, {20, "somewhere"}}},
      {.name = "MovesStopAtTheEdges",
       .bytes = "\x1b[2;2H\x1b[9A\x1b[9D\x1b[99;99H\x1b[B\x1b[C",
       .row = 25,
       .col = 80,
       .rows = {}},
      {.name = "BackspaceStopsAtTheFirstColumn",
       .bytes = "ab\b\b\bX",
       .row = 1,
       .col = 2,
       .rows = {{1, "Xb"}}},
      {.name = "TabFillsBlanksToTheNextMultipleOfEight",
       .bytes = "\x1b[45mab\tc",
       .row = 1,
       .col = 10,
       .rows = {{1, "ab      c"}},
       .attrRow = 1,
       .attrCol = 8,
       .attr = 0x57},
      {.name = "BellChangesNoCell",
       .bytes = "a\x07"
                "b",
       .row = 1,
       .col = 3,
       .rows = {{1, "ab"}}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    DosConsole dos;
    dos.Write(c.bytes);
    const Cells& cells = dos.cells();
    EXPECT_EQ(cells.row(), c.row);
    EXPECT_EQ(cells.col(), c.col);
    for (const RowWanted& want : c.rows) EXPECT_EQ(cells.RowText(want.row), want.text) << want.row;
    if (c.attrRow > 0) {
      EXPECT_EQ(cells.At(c.attrRow, c.attrCol).attr, c.attr);
    }
  }
}

TEST(ConsoleCells, EachBelIsCountedAndLeavesTheCells) {
  DosConsole dos;
  dos.Write(
      "\x07"
      "a\x07\x1b[1m\x07");
  EXPECT_EQ(dos.BellsRung(), 3u);
  EXPECT_EQ(dos.cells().RowText(1), "a");
  dos.Write("\x1b]0;\x07");
  EXPECT_EQ(dos.BellsRung(), 3u) << "a BEL that ends a dropped string rings nothing";
}

// Feed takes shortcuts for text and for a sequence's digits and separators;
// whatever the bytes, it must act as the transition table does.
TEST(ConsoleParser, ShortcutsActAsTheTable) {
  const auto describe = [](const console::Action* a) {
    if (a == nullptr) return std::string("-");
    std::string text = std::to_string(static_cast<int>(a->kind)) + ":" + std::to_string(a->byte);
    for (int i = 0; i < a->paramCount; ++i) text += "," + std::to_string(a->params[i]);
    return text;
  };
  std::vector<std::string> inputs = {
      "plain text\r\n\x07\x08\t\xb3\x18\x1a\x01",
      "\x1b[12;34H\x1b[0;1;33;40mX\x1b[K\x1b[H\x1b[;5H\x1b[5;H",
      "\x1b[99999;0;007m",                                      // clamped, leading zeros
      "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19m",  // past the parameter cap
      "\x1b[?25l\x1b[1:2m\x1b[62;1\"p\x1b[0;59;\"dir\";13p\x1b[\"a;b\"p",
      "\x1b[12\x1b[3;4H\x1b\x1b[5H\x1b[1;2\x18x\x1b[3\xb3y\x1b[4\rz",
      "\x1b]0;title\x1b[1;1H\x07\x1bP\x1b\\\x1b(B\x1b#8\x1b"
      "7\x1b c",
      "\x1b[" + std::string(130, '1') + "Hafter",  // past the sequence cap
      "\x1b[" + std::string(126, '2') + ";H\x1b[" + std::string(127, ';') + "5H",
      "\x1b[\"" + std::string(140, 'q') + "\"p",
  };
  // And a long run of the bytes that matter most, in every order.
  const std::string alphabet = "\x1b\x1b[[[0123456789;;;;Hm\"?:\x18\x07 A\xb3\r\x5c]";
  std::uint32_t seed = 12345;
  std::string mixed;
  for (int i = 0; i < 50000; ++i) {
    seed = seed * 1103515245u + 12345u;
    mixed += alphabet[(seed >> 16) % alphabet.size()];
  }
  inputs.push_back(mixed);
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(Escaped(bytes.substr(0, 60)));
    console::AnsiParser fast, table;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto ch = static_cast<std::uint8_t>(bytes[i]);
      const std::string want = describe(table.FeedThroughTable(ch));
      ASSERT_EQ(describe(fast.Feed(ch)), want) << "byte " << i;
    }
  }
}

// The simulated machine's local screen is the same console: what a test sees
// there is what the sysop's terminal is painted with.
TEST(ConsoleCells, TheSimulatedLocalScreenIsTheDosConsole) {
  sim::Machine machine;
  machine.Run([](platform::Platform& p) {
    for (const char ch : std::string("\x1b[5;7H\x1b[s\x1b[9;9Hx\x1b[uy\x1b[2J"))
      p.console.Write(static_cast<std::uint8_t>(ch));
  });
  const sim::Screen& local = machine.LocalScreen();
  EXPECT_EQ(local.CursorRow(), 1) << "2J homes";
  EXPECT_EQ(local.CursorCol(), 1);
  machine.Run([](platform::Platform& p) {
    for (const char ch : std::string("\x1b[5;7H\x1b[s\x1b[9;9Hx\x1b[uy\x1b[25;80HZ"))
      p.console.Write(static_cast<std::uint8_t>(ch));
  });
  EXPECT_EQ(local.Row(4), "      y") << "restored, then scrolled by the last cell";
  EXPECT_EQ(local.Row(24), std::string(79, ' ') + "Z") << local.Dump();
}

// --- the painter ------------------------------------------------------------

Cells CellsOf(const std::string& bytes) {
  DosConsole dos;
  dos.Write(bytes);
  return dos.cells();
}

// What a terminal that took every painting shows, painted from nothing.
console::Shown PaintedFromNothing(const Cells& cells, const console::Terminal& t) {
  return console::Paint(console::Shown{}, cells, t).shown;
}

struct PaintCase {
  const char* name;
  std::string before = "";  // what the terminal was painted with
  bool known = true;        // false: the terminal shows nothing known
  std::string after = "";   // written to the console since
  console::Terminal terminal{};
  std::string bytes = "";  // what the painter writes
};

std::string EveryRowErasedFrom(int first) {
  std::string out;
  for (int r = first; r <= console::kRows; ++r) out += "\x1b[" + std::to_string(r) + ";1H\x1b[80X";
  return out;
}

TEST(ConsolePainter, PaintsOnlyTheDifferenceInItsOwnSequences) {
  const std::vector<PaintCase> cases = {
      {.name = "NothingChangedNothingWritten", .before = "hello", .after = "", .bytes = ""},
      {.name = "OneCellAndTheCursor", .before = "hello", .after = "!", .bytes = "!"},
      {.name = "AColourChangeSetsTheWholePen",
       .before = "a",
       .after = "\x1b[1;33;44mb",
       .bytes = "\x1b[0;1;33;44mb"},
      {.name = "AMoveOnlyWhereTheTerminalIsNotAlready",
       .before = "a",
       .after = "\x1b[3;5Hb",
       .bytes = "\x1b[3;5Hb"},
      {.name = "BlanksToTheRowEndAreErased",
       .before = "\x1b[2;1H" + std::string(80, 'x'),
       .after = "\x1b[2;5H\x1b[K",
       .bytes = "\x1b[2;5H\x1b[76X"},
      {.name = "AnUnknownTerminalIsClearedFirst",
       .known = false,
       .after = "\x1b[2;1Hhi",
       // Every cell in explicit colours: a terminal's own default colours
       // need not be the DOS screen's.
       .bytes = "\x1b[0m\x1b[H\x1b[2J\x1b[0;37;40m\x1b[80X\x1b[2;1Hhi\x1b[78X" +
                EveryRowErasedFrom(3) + "\x1b[2;3H"},
      {.name = "TheLastColumnMakesTheCursorUnknown",
       .before = "",
       .after = "\x1b[1;80Hz\x1b[1;80H",
       .bytes = "\x1b[1;80Hz\x1b[1;80H"},
      {.name = "ASmallerTerminalGetsNothingPastItsEdge",
       .before = "",
       .after = "\x1b[25;1Hstatus\x1b[3;60Hpast the edge\x1b[25;70H",
       .terminal = {.rows = 24, .cols = 64},
       .bytes = "\x1b[3;60Hpast\x1b[24;64H"},
      {.name = "TheBottomRightCellIsErasedNotWritten",
       .before = "\x1b[44m\x1b[25;1H\x1b[K",
       .after = "\x1b[0m\x1b[25;79H\x1b[K",
       .bytes = "\x1b[25;79H\x1b[0;37;40m \x1b[1X\x1b[25;79H"},
      {.name = "ASmallerTerminalsCornerIsWrittenWithWrappingOff",
       .before = "",
       .after = "\x1b[24;64Hz\x1b[1;1H",
       .terminal = {.rows = 24, .cols = 64},
       .bytes = "\x1b[24;64H\x1b[?7lz\x1b[?7h\x1b[1;1H"},
      {.name = "WithoutUtf8GlyphsAreLookAlikes",
       .before = "",
       .after = "\xc9\xcd\xbb",
       .terminal = {.utf8 = false},
       .bytes = "+-+"},
      {.name = "WithUtf8GlyphsAreCodePage437",
       .before = "",
       .after = "\xc9\x18",
       .bytes = "\xe2\x95\x94\xe2\x86\x91"},
  };
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(c.name);
    DosConsole dos;
    dos.Write(c.before);
    console::Shown shown;
    if (c.known) shown = PaintedFromNothing(dos.cells(), c.terminal);
    dos.Write(c.after);
    const console::Painting painting = console::Paint(shown, dos.cells(), c.terminal);
    EXPECT_EQ(Escaped(painting.bytes), Escaped(c.bytes));
    EXPECT_EQ(console::Paint(painting.shown, dos.cells(), c.terminal).bytes, "")
        << "once painted, the terminal shows the cells";
  }
}

// Every byte a cell can hold goes out as the code page's character, in
// UTF-8 or as its ASCII look-alike.
TEST(ConsolePainter, EveryGlyphGoesOutAsItsCharacter) {
  for (const bool utf8 : {true, false}) {
    const console::Terminal terminal{.utf8 = utf8};
    for (int b = 0; b < 256; ++b) {
      const auto ch = static_cast<std::uint8_t>(b);
      if (ch == ' ' || ch == 0) continue;  // blanks: erased, not written
      Cells cells;
      const console::Shown blank = PaintedFromNothing(cells, terminal);
      cells.Apply(console::Action{.kind = console::Action::Kind::Glyph, .byte = ch});
      std::string expected;
      if (utf8) {
        platform::AppendUtf8(expected, platform::Cp437ToUnicode(ch));
      } else {
        expected = std::string(1, console::AsciiLookAlike(ch));
      }
      EXPECT_EQ(Escaped(console::Paint(blank, cells, terminal).bytes), Escaped(expected))
          << b << (utf8 ? " in UTF-8" : " in ASCII");
    }
  }
}

// A terminal that stops reading is not painted meanwhile; when it reads
// again it gets one painting from what it shows to what the cells are now,
// never the frames in between, so nothing piles up however long it stalls.
TEST(ConsolePainter, ATerminalThatStopsReadingGetsOnlyTheLatestScreen) {
  const console::Terminal terminal{};
  DosConsole dos;
  dos.Write("\x1b[1;1Hfirst screen");
  const console::Shown stalled = PaintedFromNothing(dos.cells(), terminal);
  std::size_t everyFrame = 0;
  console::Shown eager = stalled;
  for (int i = 0; i < 500; ++i) {
    dos.Write("\x1b[25;1Hline " + std::to_string(i) + "\r\n");
    const console::Painting step = console::Paint(eager, dos.cells(), terminal);
    everyFrame += step.bytes.size();
    eager = step.shown;
  }
  const console::Painting late = console::Paint(stalled, dos.cells(), terminal);
  const std::size_t fullScreen =
      console::Paint(console::Shown{}, dos.cells(), terminal).bytes.size();
  EXPECT_LE(late.bytes.size(), fullScreen);
  EXPECT_LT(late.bytes.size() * 10, everyFrame);

  // Both terminals show the same screen in the end.
  sim::Screen a(25, 80, sim::Screen::Input::Utf8), b(25, 80, sim::Screen::Input::Utf8);
  a.Feed(console::Paint(console::Shown{}, CellsOf("\x1b[1;1Hfirst screen"), terminal).bytes);
  a.Feed(late.bytes);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(a.Row(r), dos.cells().RowText(r)) << r;
  b.Feed(console::Paint(console::Shown{}, dos.cells(), terminal).bytes);
  EXPECT_EQ(a.Dump(), b.Dump());
}

// Single characters written one by one all over the screen.
std::string ManyChanges(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += "\x1b[" + std::to_string(1 + i * 7 % 25) + ";" + std::to_string(1 + i * 13 % 80) + "H";
    bytes += static_cast<char>('a' + i % 26);
  }
  return bytes;
}

// A terminal painted on every change looks only at the rows changed since
// its last painting, and in them only at the columns changed; every kind of
// change must mark its cells, or a cell is left stale. Each painting's bytes
// must equal those of looking at every cell, for a terminal painted after
// every step, for one that falls behind (an attached sysop's, holding back
// while its connection is slow) and so looks back over many changes, and for
// one smaller than the screen.
TEST(ConsolePainter, PaintingTheChangedCellsOnlyEqualsPaintingEveryCell) {
  const std::vector<std::pair<const char*, std::string>> steps = {
      {"Text", "\x1b[2;1Hhello"},
      {"CursorOnly", "\x1b[9;9H"},
      {"Colour", "\x1b[1;31;44mred"},
      {"TheFirstColumn", "\x1b[2;1HH"},
      {"TheLastColumn", "\x1b[7;80Hz"},
      {"FarApartInOneRow", "\x1b[8;2Ha\x1b[8;79Hb"},
      {"FarApartAgainOverwritten", "\x1b[0m\x1b[8;79Hc\x1b[8;2Hd"},
      {"WrapAtTheLastColumn", "\x1b[3;78Hwrap"},
      {"Tab", "\x1b[4;1H\tx"},
      {"EraseToLineEnd", "\x1b[2;3H\x1b[K"},
      {"EraseToLineStart", "\x1b[3;2H\x1b[1K"},
      {"EraseBelow", "\x1b[20;1Hbottom\x1b[19;5H\x1b[J"},
      {"EraseAbove", "\x1b[5;5Hmid\x1b[4;1H\x1b[1J"},
      {"ManyChangesInOneStep", ManyChanges(40)},
      {"ScrollByLineFeed", "\x1b[25;1Hlast\n"},
      {"AfterTheScroll", "\x1b[24;3Hup"},
      {"ScrollByTheLastCell", "\x1b[25;80Hz"},
      {"SavedCursor", "\x1b[10;10H\x1b[s\x1b[1;1H\x1b[uq"},
      {"Clear", "\x1b[0;32m\x1b[2J"},
      {"AfterClear", "\x1b[12;40Hagain"},
      {"TypingAlongARow", "\x1b[12;1Habcdefghij"},
  };
  struct Painted {
    int every;  // paints after every `every`-th step
    console::Terminal terminal;
    console::Shown shown;
    std::optional<std::uint64_t> since;
  };
  std::vector<Painted> terminals = {
      {1, {}, {}, {}}, {3, {}, {}, {}}, {1, {.rows = 24, .cols = 79}, {}, {}}};
  DosConsole dos;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    const auto& [name, bytes] = steps[step];
    dos.Write(bytes);
    for (Painted& t : terminals) {
      if ((step + 1) % t.every != 0 && step + 1 != steps.size()) continue;
      SCOPED_TRACE(std::string(name) + ", painted every " + std::to_string(t.every) + ", " +
                   std::to_string(t.terminal.rows) + " rows");
      const console::Painting everyCell = console::Paint(t.shown, dos.cells(), t.terminal);
      std::string changed = "what an earlier painting left";
      console::PaintOver(changed, t.shown, dos.cells(), t.terminal, t.since);
      t.since = dos.cells().changes();
      EXPECT_EQ(Escaped(changed), Escaped(everyCell.bytes));
      EXPECT_TRUE(t.shown.keys == everyCell.shown.keys);
    }
  }
}

TEST(ConsolePainter, LeavingPutsTheCursorBelowTheScreensCursorAndWhatIsUnderItWithinTheTerminal) {
  const Cells cells = CellsOf("\x1b[25;70H");
  EXPECT_EQ(Escaped(console::Leave(cells, {})), Escaped("\x1b[0m\x1b[25;70H\r\n"));
  EXPECT_EQ(Escaped(console::Leave(cells, {.rows = 24, .cols = 60})),
            Escaped("\x1b[0m\x1b[24;60H\r\n"));
  // A chat screen left with the cursor mid-window: the prompt goes below all of it.
  const Cells chat = CellsOf("\x1b[25;1H\x1b[44m status \x1b[9;12H");
  EXPECT_EQ(Escaped(console::Leave(chat, {})), Escaped("\x1b[0m\x1b[25;1H\r\n"));
  EXPECT_EQ(Escaped(console::Leave(chat, {.rows = 24, .cols = 80})),
            Escaped("\x1b[0m\x1b[24;1H\r\n"));
  const Cells cleared = CellsOf("\x1b[2JChat over.\r\n");
  EXPECT_EQ(Escaped(console::Leave(cleared, {})), Escaped("\x1b[0m\x1b[2;1H\r\n"));
}

}  // namespace
