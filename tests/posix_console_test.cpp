// The real machine's console driver: what the door and the caller write is
// parsed into the 80 x 25 cells, hostile sequences never reach the sysop's
// terminal, and the terminal painted from the cells shows exactly them.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/posix/console_driver.h"
#include "platform/sim/machine.h"
#include "tests/painted_console.h"

namespace {

using door_test::PaintedConsole;
using posix::ConsoleDriver;

// True when every sequence in `out` is one the driver writes itself (cursor
// position, SGR, erase characters, the initial clear) and no character is a
// C0 or C1 control other than ESC and BEL.
::testing::AssertionResult OnlyOwnSequences(const std::string& out) {
  // The scan walks the output once. Each branch either consumes one complete item (a sequence, a
  // bell or a character) and moves i past it, or returns a failure naming the offset or byte with
  // the whole output escaped.
  std::size_t i = 0;
  while (i < out.size()) {
    const unsigned char ch = static_cast<unsigned char>(out[i]);
    // ESC counts only as the start of a CSI sequence. An ESC as the very last byte fails too, so a
    // sequence cut off at the end of a Render is caught.
    if (ch == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[') {
        return ::testing::AssertionFailure()
               << "ESC without [ at " << i << ": " << sim::Escaped(out);
      }
      // Only digits and semicolons are accepted as parameters. A private marker stops the scan
      // where it stands: in "\x1b[?25l" j rests on '?', which is not one of the permitted final
      // bytes, so the sequence is reported as foreign.
      std::size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      // The final byte alone decides here; parameter values are not checked. Running off the end
      // before a final byte is a failure as well.
      if (j >= out.size() || std::string("HmXJ").find(out[j]) == std::string::npos) {
        return ::testing::AssertionFailure()
               << "foreign sequence at " << i << ": " << sim::Escaped(out);
      }
      i = j + 1;
      continue;
    }
    // Bells are let through because Render passes on the console's own rings. A test that expects
    // silence has to look for '\a' separately, as the hostile sequence test does.
    if (ch == 0x07) {
      ++i;
      continue;
    }
    // CR, LF, TAB and BS are refused along with the rest, so the painter may move the terminal's
    // cursor only by escape sequences or by printing characters.
    if (ch < 0x20 || ch == 0x7F) {
      return ::testing::AssertionFailure()
             << "control byte " << int(ch) << ": " << sim::Escaped(out);
    }
    // A UTF-8 character: decode it, and refuse C1 code points.
    if (ch >= 0x80 && ch < 0xC0) {
      // A continuation byte where a character should start means a cell's code page byte went out
      // untranslated, or a character was split.
      return ::testing::AssertionFailure() << "raw byte " << int(ch) << ": " << sim::Escaped(out);
    }
    // The number of continuation bytes follows from the lead byte, and the mask keeps the lead's
    // payload bits: 0x1F for one, 0x0F for two, 0x07 for three. For C2 9B, extra is 1 and cp
    // starts as 0x02; the loop makes it (0x02 << 6) | 0x1B = 0x9B, which the C1 check below
    // refuses.
    const int extra = ch >= 0xF0 ? 3 : ch >= 0xE0 ? 2 : ch >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 0 ? ch : ch & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      // The bounds test comes first, so a character cut off at the end of the output fails instead
      // of being read past the end.
      if (i + k >= out.size() || (static_cast<unsigned char>(out[i + k]) & 0xC0) != 0x80) {
        return ::testing::AssertionFailure() << "broken UTF-8 at " << i;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(out[i + k]) & 0x3F);
    }
    // A terminal may obey U+0080 to U+009F as controls even when they arrive as well-formed UTF-8,
    // so valid encoding alone is not enough.
    if (cp >= 0x80 && cp <= 0x9F) return ::testing::AssertionFailure() << "C1 code point at " << i;
    i += 1 + extra;
  }
  return ::testing::AssertionSuccess();
}

// A terminal emulator fed what the driver paints.
class Terminal {
 public:
  // The emulator is given its size as rows, then columns. UTF-8 has to be on before the first
  // Feed, or the multibyte glyphs would be taken as separate bytes, and the screen layer is reset
  // before it is used.
  Terminal(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  // The screen belongs to the VTerm it was obtained from, so freeing vt_ releases both and screen_
  // is not freed by itself.
  ~Terminal() { vterm_free(vt_); }
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  VTermScreenCell Cell(int row, int col) const {
    // Callers use the driver's coordinates, which start at 1, while libvterm counts from 0. Cell
    // subtracts one on the way in and Cursor adds one on the way out, so row 25, column 80 here is
    // {24, 79} there.
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return cell;
  }
  void Cursor(int& row, int& col) const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    row = pos.row + 1;
    col = pos.col + 1;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// The PC attribute keeps blue in bit 0 and red in bit 2, ANSI the other way round; green is bit 1
// in both. Swapping the two bits turns PC 1 (blue) into ANSI 4, and PC 6 (yellow) into ANSI 3.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Every cell of the driver as the terminal shows it: character, colours,
// bold and blink; and the cursor.
void ExpectTerminalShowsCells(const ConsoleDriver& driver, const Terminal& term) {
  for (int r = 1; r <= ConsoleDriver::kRows; ++r) {
    for (int c = 1; c <= ConsoleDriver::kCols; ++c) {
      const posix::ScreenCell want = driver.At(r, c);
      const VTermScreenCell got = term.Cell(r, c);
      // libvterm reports a cell that holds no character as 0. The driver may erase a blank instead
      // of printing it, so an empty cell has to count as a space.
      const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
      const char32_t expected = platform::Cp437ToUnicode(want.ch);
      ASSERT_EQ(shown, expected) << "character at " << r << "," << c;
      // The colour is a union, and its index means something only when the type is indexed. Asking
      // for this first also makes an RGB colour fail by itself instead of being compared by
      // accident.
      ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.fg) && VTERM_COLOR_IS_INDEXED(&got.bg))
          << "explicit colours at " << r << "," << c;
      // The attribute byte holds the foreground in bits 0-2, bold in bit 3, the background in bits
      // 4-6 and blink in bit 7. For 0x1E that gives foreground 6, shown as ANSI 3, background 1,
      // shown as ANSI 4, bold on and blink off.
      ASSERT_EQ(got.fg.indexed.idx, kPcToAnsi[want.attr & 7]) << "fg at " << r << "," << c;
      ASSERT_EQ(got.bg.indexed.idx, kPcToAnsi[(want.attr >> 4) & 7]) << "bg at " << r << "," << c;
      ASSERT_EQ(got.attrs.bold != 0, (want.attr & 0x08) != 0) << "bold at " << r << "," << c;
      ASSERT_EQ(got.attrs.blink != 0, (want.attr & 0x80) != 0) << "blink at " << r << "," << c;
    }
  }
  int row = 0, col = 0, trow = 0, tcol = 0;
  // GetCursor is not a const method, so the cast is needed to ask a const driver for its position.
  const_cast<ConsoleDriver&>(driver).GetCursor(row, col);
  term.Cursor(trow, tcol);
  EXPECT_EQ(trow, row);
  EXPECT_EQ(tcol, col);
}

struct Hostile {
  const char* name;
  std::string bytes;
};

TEST(PosixConsole, HostileSequencesAreDroppedAndNeverReachTheTerminal) {
  const std::vector<Hostile> cases = {
      {"OSC 0 title with BEL", "\x1b]0;owned\x07"},
      {"OSC 0 title with ST", "\x1b]0;owned\x1b\\"},
      {"OSC 52 clipboard", "\x1b]52;c;ZWNobyBvd25lZA==\x07"},
      {"OSC 50 font query", "\x1b]50;?\x1b\\"},
      {"DSR cursor report", "\x1b[6n"},
      {"DSR status", "\x1b[5n"},
      {"DA primary", "\x1b[c"},
      {"DA secondary", "\x1b[>c"},
      {"DA tertiary", "\x1b[=c"},
      {"DECRQSS", "\x1bP$qm\x1b\\"},
      {"DCS with BEL", "\x1bP1$r0m\x07"},
      {"APC", "\x1b_payload\x1b\\"},
      {"PM", "\x1b^privacy\x1b\\"},
      {"SOS", "\x1bXstring\x1b\\"},
      {"mouse tracking", "\x1b[?1000h\x1b[?1006h\x1b[?1003h"},
      {"alternate screen", "\x1b[?1049h\x1b[?47h"},
      {"cursor hidden", "\x1b[?25l"},
      {"insert mode", "\x1b[4h"},
      {"DOS wrap mode", "\x1b[=7l\x1b[?7l"},
      {"ANSI.SYS key remap with string", "\x1b[0;59;\"format c: /q\";13p"},
      {"ANSI.SYS key remap with numbers", "\x1b[65;81p"},
      {"ANSI.SYS key remap with quote", "\x1b[0;68;'del *.*';13p"},
      {"scroll region", "\x1b[5;10r"},
      {"window resize", "\x1b[8;100;200t"},
      {"full reset",
       "\x1b"
       "c"},
      {"screen alignment test", "\x1b#8"},
      {"charset switch", "\x1b(0\x1b)B"},
      {"keypad mode", "\x1b=\x1b>"},
      {"DEC save cursor",
       "\x1b"
       "7"},
      {"device control via intermediates", "\x1b[62;1\"p"},
      {"true colour is not a PC colour", "\x1b[38;2;255;0;0m\x1b[48;5;196m"},
  };
  // Each sequence is written between "ab" and "cd" on a new console. If one of its bytes were
  // printed, or the cursor moved, the four letters would no longer stand together at the start of
  // row 1.
  for (const Hostile& c : cases) {
    PaintedConsole driver(true);
    driver.Write("ab");
    driver.Write(c.bytes);
    driver.Write("cd");
    EXPECT_EQ(driver.RowText(1), "abcd") << c.name << ": " << sim::Escaped(c.bytes);
    // Column 3 holds the 'c', the first character written after the sequence, so its attribute
    // shows whether the sequence left a colour behind. The true colour case depends on this check.
    EXPECT_EQ(driver.At(1, 3).attr, 0x07) << c.name;
    int row, col;
    driver.GetCursor(row, col);
    // Row and column are folded into one number, so 105 means row 1, column 5. This catches a
    // sequence that moves the cursor without disturbing the text.
    EXPECT_EQ(row * 100 + col, 105) << c.name;
    const std::string out = driver.Render();
    EXPECT_TRUE(OnlyOwnSequences(out)) << c.name;
    // Some of the cases end their string with BEL. That byte is part of the sequence and must be
    // swallowed with it, not rung on the sysop's terminal.
    EXPECT_EQ(out.find('\a'), std::string::npos) << c.name;
  }
}

TEST(PosixConsole, C1BytesAreCodePageGlyphsNotControls) {
  PaintedConsole driver(true);
  // 0x9B would be CSI and 0x9D OSC on an 8-bit terminal; 0x9C ST.
  driver.Write(
      "\x9b"
      "6n\x9d"
      "0;x\x9c\x90q\x9c");
  // The cells keep the code page bytes as written; they become Unicode only in Render. So 0x9B is
  // still 0x9B here and goes out below as U+00A2, and the "6n" after it is plain text.
  EXPECT_EQ(driver.RowText(1),
            "\x9b"
            "6n\x9d"
            "0;x\x9c\x90q\x9c");
  const std::string out = driver.Render();
  EXPECT_TRUE(OnlyOwnSequences(out));
  EXPECT_NE(out.find("\u00a2"
                     "6n\u00a5"
                     "0;x\u00a3\u00c9q"),
            std::string::npos)
      << sim::Escaped(out);
}

TEST(PosixConsole, AnUnterminatedStringGivesTheScreenBack) {
  PaintedConsole driver(true);
  // The title string gets neither BEL nor ST. Without a limit on its length the parser would go on
  // swallowing whatever the door wrote next.
  driver.Write("\x1b]0;" + std::string(2000, 'x'));
  driver.Write("\r\nvisible");
  int row, col;
  driver.GetCursor(row, col);
  // The row is taken from the cursor because the x's that spill out of the string may fill several
  // rows first, so "visible" has no fixed place.
  EXPECT_EQ(driver.RowText(row), "visible");
  // Only the bytes past the cap show: the string swallowed the start.
  int shown = 0;
  // The count must lie strictly between the two ends: none would mean the string never gave the
  // screen back, all 2000 that it was printed from the start.
  for (int r = 1; r <= 25; ++r) {
    for (char ch : driver.RowText(r)) shown += ch == 'x';
  }
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 2000);
  EXPECT_TRUE(OnlyOwnSequences(driver.Render()));
}

TEST(PosixConsole, AnOverlongSequenceIsAbandoned) {
  PaintedConsole driver(true);
  // This is a CSI sequence with an open quote, not an OSC string, so it tests a different path
  // through the parser. How many of the y's appear is left open; what matters is that the next
  // line is shown whole.
  driver.Write("\x1b[0;59;\"" + std::string(300, 'y'));  // a remap string never closed
  driver.Write("\r\nvisible");
  int row, col;
  driver.GetCursor(row, col);
  EXPECT_EQ(driver.RowText(row), "visible");
  EXPECT_TRUE(OnlyOwnSequences(driver.Render()));
}

TEST(PosixConsole, GlyphBytesShowAsCodePage437) {
  PaintedConsole driver(true);
  driver.Write(
      std::string("\x01\x02\x03\x10\x11\x18\x19\x1a\x1c\x1f\x7f\xc9\xcd\xbb\xb0\xdb\xe1\x00Z", 19));
  // The length of 19 is passed to the string above because the bytes contain a NUL, which would
  // otherwise end it early. The NUL takes up a cell like any other byte and is painted as a blank
  // before the Z.
  EXPECT_EQ(driver.RowText(1).size(), 19u);
  const std::string out = driver.Render();
  // 0x18 shows as an up arrow here because no sequence is open. Inside a sequence the same byte
  // cancels it and prints nothing, as the CAN case among the cursor tests expects.
  EXPECT_NE(out.find("☺☻♥►◄↑↓→∟▼⌂╔═╗░█ß Z"), std::string::npos) << sim::Escaped(out);
  EXPECT_TRUE(OnlyOwnSequences(out));
}

TEST(PosixConsole, WithoutUtf8GlyphsHaveAsciiLookAlikes) {
  for (int b = 0; b < 256; ++b) {
    // All 256 bytes must map to printable ASCII, 0x20 to 0x7E, the control range and NUL included,
    // since a cell can hold any of them.
    const char ch = posix::AsciiLookAlike(static_cast<std::uint8_t>(b));
    EXPECT_GE(ch, 0x20) << b;
    EXPECT_LT(ch, 0x7F) << b;
    // Only the question mark itself may become '?', so a glyph without a chosen look-alike cannot
    // hide behind a placeholder.
    if (b != '?') {
      EXPECT_NE(ch, '?') << b;
    }
  }
  PaintedConsole driver(false);
  driver.Write("\xc9\xcd\xbb\x18\x19\x82");
  const std::string out = driver.Render();
  EXPECT_NE(out.find("+-+^ve"), std::string::npos) << sim::Escaped(out);
  // The whole output is checked, sequences as well as glyphs, because a terminal without UTF-8
  // must not be sent a single byte of 0x80 or above.
  for (unsigned char ch : out) EXPECT_LT(ch, 0x80);
}

struct CellCase {
  const char* name;
  std::string bytes;
  int row, col;  // cursor afterwards
  // Cases that only move the cursor point this at row 1, column 1 and expect a blank in 0x07,
  // which shows that the move printed nothing there.
  int checkRow, checkCol;
  std::uint8_t ch, attr;  // the cell at checkRow, checkCol
};

TEST(PosixConsole, CursorMovesAndColoursLandInTheCells) {
  // Expected attributes are in PC order: "1;33;44" is bold 0x08, yellow 6 and blue 1 shifted left
  // by four, together 0x1E. Concealed text takes the background as its foreground, so red on red
  // is 0x44. In "38;5;1;32" the first three numbers are skipped as one unit, leaving green, 0x02;
  // read one by one, the 5 and the 1 would add blink and bold and give 0x8A.
  const std::vector<CellCase> cases = {
      {.name = "CUP",
       .bytes = "\x1b[5;10HX",
       .row = 5,
       .col = 11,
       .checkRow = 5,
       .checkCol = 10,
       .ch = 'X',
       .attr = 0x07},
      {.name = "HVP",
       .bytes = "\x1b[7;3fY",
       .row = 7,
       .col = 4,
       .checkRow = 7,
       .checkCol = 3,
       .ch = 'Y',
       .attr = 0x07},
      {.name = "CUP defaults home",
       .bytes = "abc\x1b[HZ",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'Z',
       .attr = 0x07},
      {.name = "CUP zero is one",
       .bytes = "\x1b[0;0HZ",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'Z',
       .attr = 0x07},
      {.name = "CUP clamps",
       .bytes = "\x1b[99;200H",
       .row = 25,
       .col = 80,
       .checkRow = 1,
       .checkCol = 1,
       .ch = ' ',
       .attr = 0x07},
      {.name = "huge parameters are capped",
       .bytes = "\x1b[99999999999999999999;5H",
       .row = 25,
       .col = 5,
       .checkRow = 1,
       .checkCol = 1,
       .ch = ' ',
       .attr = 0x07},
      {.name = "CUU stops at the top",
       .bytes = "\x1b[3;3H\x1b[9A",
       .row = 1,
       .col = 3,
       .checkRow = 1,
       .checkCol = 1,
       .ch = ' ',
       .attr = 0x07},
      {.name = "CUD",
       .bytes = "\x1b[3;3H\x1b[2B",
       .row = 5,
       .col = 3,
       .checkRow = 1,
       .checkCol = 1,
       .ch = ' ',
       .attr = 0x07},
      {.name = "CUD stops at the bottom",
       .bytes = "\x1b[30B",
       .row = 25,
       .col = 1,
       .checkRow = 1,
       .checkCol = 1,
       .ch = ' ',
       .attr = 0x07},
      {.name = "CUF default one",
       .bytes = "\x1b[C\x1b[C",
       .row = 1,
       .col = 3,
       .checkRow = 1,
       .checkCol = 1,
       .ch = ' ',
       .attr = 0x07},
      {.name = "CUF stops at the edge",
       .bytes = "\x1b[200C",
       .row = 1,
       .col = 80,
       .checkRow = 1,
       .checkCol = 1,
       .ch = ' ',
       .attr = 0x07},
      {.name = "CUB",
       .bytes = "\x1b[1;10H\x1b[4D",
       .row = 1,
       .col = 6,
       .checkRow = 1,
       .checkCol = 1,
       .ch = ' ',
       .attr = 0x07},
      {.name = "bold yellow on blue",
       .bytes = "\x1b[1;33;44mA",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'A',
       .attr = 0x1E},
      {.name = "blink red",
       .bytes = "\x1b[0;5;31mA",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'A',
       .attr = 0x84},
      {.name = "reset",
       .bytes = "\x1b[1;32m\x1b[mA",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'A',
       .attr = 0x07},
      {.name = "reverse",
       .bytes = "\x1b[7mA",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'A',
       .attr = 0x70},
      {.name = "concealed",
       .bytes = "\x1b[36;41;8mA",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'A',
       .attr = 0x44},
      {.name = "default colours",
       .bytes = "\x1b[1;35;46m\x1b[39;49mA",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'A',
       .attr = 0x0F},
      {.name = "extended colour skipped, rest kept",
       .bytes = "\x1b[38;5;1;32mA",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'A',
       .attr = 0x02},
      {.name = "wrap at column 80",
       .bytes = "\x1b[1;80HAB",
       .row = 2,
       .col = 2,
       .checkRow = 2,
       .checkCol = 1,
       .ch = 'B',
       .attr = 0x07},
      {.name = "tab to the next stop",
       .bytes = "ab\tc",
       .row = 1,
       .col = 10,
       .checkRow = 1,
       .checkCol = 9,
       .ch = 'c',
       .attr = 0x07},
      {.name = "backspace stops at column 1",
       .bytes = "\b\bq",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'q',
       .attr = 0x07},
      {.name = "backspace does not erase",
       .bytes = "ab\b",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 2,
       .ch = 'b',
       .attr = 0x07},
      {.name = "line feed keeps the column",
       .bytes = "ab\nc",
       .row = 2,
       .col = 4,
       .checkRow = 2,
       .checkCol = 3,
       .ch = 'c',
       .attr = 0x07},
      {.name = "carriage return",
       .bytes = "abc\rZ",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 2,
       .ch = 'b',
       .attr = 0x07},
      {.name = "save and restore",
       .bytes = "\x1b[4;4H\x1b[s\x1b[9;9H\x1b[uQ",
       .row = 4,
       .col = 5,
       .checkRow = 4,
       .checkCol = 4,
       .ch = 'Q',
       .attr = 0x07},
      {.name = "a control breaks a sequence",
       .bytes = "\x1b[5\rW",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'W',
       .attr = 0x07},
      {.name = "CAN cancels a sequence",
       .bytes = "\x1b[31\x18W",
       .row = 1,
       .col = 2,
       .checkRow = 1,
       .checkCol = 1,
       .ch = 'W',
       .attr = 0x07},
      {.name = "ESC ESC starts over",
       .bytes = "\x1b\x1b[2;2HW",
       .row = 2,
       .col = 3,
       .checkRow = 2,
       .checkCol = 2,
       .ch = 'W',
       .attr = 0x07},
  };
  for (const CellCase& c : cases) {
    // A new console for each case keeps colours, the saved cursor and half-read sequences from
    // leaking into the next one.
    PaintedConsole driver(true);
    driver.Write(c.bytes);
    int row, col;
    driver.GetCursor(row, col);
    EXPECT_EQ(row, c.row) << c.name;
    EXPECT_EQ(col, c.col) << c.name;
    EXPECT_EQ(driver.At(c.checkRow, c.checkCol).ch, c.ch) << c.name;
    EXPECT_EQ(driver.At(c.checkRow, c.checkCol).attr, c.attr) << c.name;
  }
}

TEST(PosixConsole, ErasesUseTheCurrentColour) {
  PaintedConsole driver(true);
  // Each row gets ten marks, so what an erase leaves behind shows exactly which columns it
  // covered.
  for (int r = 1; r <= 25; ++r)
    driver.Write("\x1b[" + std::to_string(r) + ";1H" + std::string(10, '#'));
  driver.Write("\x1b[3;5H\x1b[44m\x1b[K");
  // Erasing from column 5 leaves columns 1 to 4. RowText leaves off the blanks at the end of a
  // row, so the erased part has to be checked through its attribute: 0x17 is the default
  // foreground on blue.
  EXPECT_EQ(driver.RowText(3), "####");
  EXPECT_EQ(driver.At(3, 5).attr, 0x17);
  driver.Write("\x1b[4;5H\x1b[1K");
  // Erasing to the start of the line includes the cursor's own cell, so five columns go, not four.
  EXPECT_EQ(driver.RowText(4), std::string(5, ' ') + "#####");
  driver.Write("\x1b[5;5H\x1b[2K");
  EXPECT_EQ(driver.RowText(5), "");
  driver.Write("\x1b[20;3H\x1b[J");
  // An erase to the end of the screen starts at the cursor, not at its row: columns 1 and 2 of row
  // 20 stay, the rows below go and row 19 is untouched.
  EXPECT_EQ(driver.RowText(20), "##");
  EXPECT_EQ(driver.RowText(21), "");
  EXPECT_EQ(driver.RowText(19), "##########");
  driver.Write("\x1b[2;2H\x1b[1J");
  EXPECT_EQ(driver.RowText(1), "");
  // The backward erase takes row 1 whole and row 2 up to and including column 2, which leaves
  // eight of its ten marks.
  EXPECT_EQ(driver.RowText(2), "  ########");
  driver.Write("\x1b[0;42m\x1b[2J");
  int row, col;
  driver.GetCursor(row, col);
  EXPECT_EQ(row * 100 + col, 101);  // DOS homes the cursor on 2J
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(driver.RowText(r), "") << r;
  // The far corner is checked because the clear must fill all 25 x 80 cells with the current
  // colour, here green behind the default foreground.
  EXPECT_EQ(driver.At(25, 80).attr, 0x27);
}

TEST(PosixConsole, TheScreenScrollsAtTheBottomAsDosDoes) {
  PaintedConsole driver(true);
  driver.Write("top\x1b[25;1Hlast\r\n");
  EXPECT_EQ(driver.RowText(24), "last");
  EXPECT_EQ(driver.RowText(25), "");
  EXPECT_EQ(driver.RowText(1), "");  // "top" went off the screen
  // The last cell of the screen scrolls it at once.
  driver.Write("\x1b[25;80HZ");
  // Printing in column 80 of row 25 wraps straight away, without waiting for another character.
  // The screen moves up one row, so Z is found on row 24, "last" on row 23 and the cursor at row
  // 25, column 1.
  EXPECT_EQ(driver.At(24, 80).ch, 'Z');
  EXPECT_EQ(driver.RowText(23), "last");
  int row, col;
  driver.GetCursor(row, col);
  EXPECT_EQ(row * 100 + col, 2501);
}

TEST(PosixConsole, LocalScreenServicesWorkOnTheCells) {
  PaintedConsole driver(true);
  // The same object is used through two interfaces: the cursor set through LocalScreen decides
  // where the next Write lands, and Write moves what GetCursor returns.
  platform::LocalScreen& screen = driver;
  screen.SetCursor(12, 40);
  driver.Write("X");
  int row, col;
  screen.GetCursor(row, col);
  EXPECT_EQ(row * 100 + col, 1241);
  screen.SetCursor(0, 99);
  screen.GetCursor(row, col);
  // Positions outside the screen are clamped, each coordinate by itself: row 0 becomes 1 and
  // column 99 becomes 80, which folds to 180.
  EXPECT_EQ(row * 100 + col, 180);
  screen.Clear();
  screen.GetCursor(row, col);
  EXPECT_EQ(row * 100 + col, 101);
  EXPECT_EQ(driver.RowText(12), "");
}

// Every terminal that shows the console hears each bell once, however many
// show it and whichever is painted first.
TEST(PosixConsole, EachBelRingsEveryTerminalOnce) {
  ConsoleDriver console;
  posix::TerminalPainter first(true), second(true);
  // Render both returns the output and marks the bells as rung for that painter, so each call of
  // this helper uses up what it counts.
  auto bells = [&](posix::TerminalPainter& painter) {
    const std::string& out = painter.Render(console);
    return std::count(out.begin(), out.end(), '\a');
  };
  console.Write("\x07");
  // A painter's first Render takes the bells so far as already past. Both painters are therefore
  // rendered once here, before the bells that are to be counted.
  EXPECT_EQ(bells(first), 0) << "rung before the terminal showed the console";
  EXPECT_EQ(bells(second), 0);
  console.Write(
      "\x07"
      "a\x07\x07");
  EXPECT_EQ(bells(first), 3);
  EXPECT_EQ(bells(first), 0) << "rung once";
  console.Write("\x07");
  // Each painter keeps its own place in the console's bells. The second has not rendered since the
  // three, so it owes those and the new one, while the first owes only the last.
  EXPECT_EQ(bells(second), 4) << "a terminal painted later hears them all";
  EXPECT_EQ(bells(first), 1);
  EXPECT_EQ(console.RowText(1), "a");

  console.Write(std::string(10000, '\x07'));
  // The limit applies to each painter's Render, and the bells above it are dropped, not kept for
  // later: the second painter's next Render rings none.
  EXPECT_EQ(bells(first), 32) << "a flood rings a bounded number of times";
  EXPECT_EQ(bells(second), 32);
  EXPECT_EQ(bells(second), 0);
}

TEST(PosixConsole, RenderSendsOnlyWhatChanged) {
  PaintedConsole driver(true);
  driver.Write("hello");
  const std::string first = driver.Render();
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(driver.Render(), "");
  driver.Write("\x1b[3;5HZ");
  const std::string second = driver.Render();
  // The exact string matters: one move, one character, no colour sequence since the colour is
  // unchanged, and no closing move because printing Z already leaves the terminal's cursor where
  // the console's is.
  EXPECT_EQ(second, "\x1b[3;5HZ") << sim::Escaped(second);
  // Invalidate makes the painter forget what it believes the terminal shows, so the next Render
  // paints unchanged text again too.
  driver.Invalidate();
  const std::string third = driver.Render();
  EXPECT_NE(third.find("hello"), std::string::npos);
  EXPECT_NE(third.find("Z"), std::string::npos);
}

// What the driver paints, fed to a terminal emulator, shows the cells: the
// same character, colours and attributes in every cell, and the cursor. On a
// larger terminal too, so nothing leans on the terminal's own wrap or scroll.
TEST(PosixConsole, TheTerminalShowsExactlyTheCells) {
  // At 132 columns a terminal does not wrap after column 80, and at 40 rows it does not scroll
  // after row 25. A painter that relied on either would show its mistakes at the second size.
  for (const auto& [rows, cols] : {std::pair{25, 80}, std::pair{40, 132}}) {
    PaintedConsole driver(true);
    Terminal term(rows, cols);
    // The first step fills row 1 exactly, 1 + 78 + 1 = 80 cells, so it ends on a wrap. Of the 85
    // w's 80 fill row 24 and five go onto row 25, and the next step writes the last cell to force
    // a scroll.
    const std::vector<std::string> steps = {
        "\x1b[0;1;37;44m\x1b[2J\xc9" + std::string(78, '\xcd') + "\xbb",
        "\x1b[2;1H\xba\x1b[1;33m Chat with \x1b[5;31mSYSOP\x1b[0;44m\x1b[2;80H\xba",
        "\x1b[12;1H\x1b[0mthe caller types here\x1b[K and \x07 rings",
        "\x1b[24;1H" + std::string(85, 'w'),  // wraps onto row 25
        "\x1b[25;80H!",                       // scrolls the screen
        "\x1b[1;1H\x1b]0;title\x07\x1b[6n\x1b[7mrev\x1b[27m\x01\x02\x18\x19",
        "\x1b[10;30H\x1b[1K\x1b[s\x1b[20;20Hx\x1b[u\x1b[42m  ",
    };
    // The steps build on one another with a Render after each, so it is mostly the painting of
    // differences that is tested, not a full repaint.
    for (const std::string& step : steps) {
      driver.Write(step);
      const std::string out = driver.Render();
      ASSERT_TRUE(OnlyOwnSequences(out));
      term.Feed(out);
      ExpectTerminalShowsCells(driver, term);
      // A failed ASSERT inside the helper leaves only the helper. Without this check the loop
      // would go on and report the same damage again at every later step.
      if (::testing::Test::HasFatalFailure()) return;
    }
    // The terminal's contents are changed without the driver knowing. Its cells are the same as at
    // the last Render, so without Invalidate it would find nothing to send and the garbage would
    // stay.
    driver.Invalidate();
    term.Feed("\x1b[2J\x1b[5;5Hgarbage from a shell");
    term.Feed(driver.Render());
    ExpectTerminalShowsCells(driver, term);
  }
}

}  // namespace

namespace {

// On a terminal smaller than the DOS screen only what fits is painted, so
// the status line on row 25 never lands on row 24 of an 80 x 24 terminal.
TEST(PosixConsole, ASmallerTerminalShowsWhatFitsAndNothingLandsElsewhere) {
  // The first size is one row too short, the second 20 columns too narrow, so each direction is
  // cut on its own.
  for (const auto& [rows, cols] : {std::pair{24, 80}, std::pair{25, 60}}) {
    PaintedConsole driver(true);
    driver.SetTerminalSize(rows, cols);
    Terminal term(rows, cols);
    // A terminal clamps a move to a row it does not have, so painting row 25 on 24 rows would
    // overwrite "row 24".
    driver.Write("\x1b[24;1Hrow 24\x1b[25;1H\x1b[1;33mstatus line on row 25\x1b[0m");
    // The text starts in column 55, so a terminal of 60 columns has room for its first six
    // characters. In the cells it runs on to column 80 and wraps onto row 4; the terminal's size
    // does not change the 80 x 25 layout.
    driver.Write("\x1b[3;55Hlong text that runs past column sixty into the rest");
    term.Feed(driver.Render());
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        const VTermScreenCell got = term.Cell(r, c);
        const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
        // The comparison covers the whole visible part, blanks included, so text that was cut off
        // but turned up somewhere else would be found.
        ASSERT_EQ(shown, platform::Cp437ToUnicode(driver.At(r, c).ch))
            << rows << "x" << cols << " at " << r << "," << c;
      }
    }
    int row, col;
    term.Cursor(row, col);
    EXPECT_LE(row, rows);
    EXPECT_LE(col, cols);
  }
}

}  // namespace
