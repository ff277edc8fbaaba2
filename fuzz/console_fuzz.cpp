// The local console driver on arbitrary bytes (the door's and, through it,
// the caller's): what it writes to the sysop's terminal is only its own clean
// sequences and text (never OSC, DCS, a query, a mode or a raw C1 byte), and
// a terminal fed that output shows exactly the driver's cells.
#include <fuzzer/FuzzedDataProvider.h>
#include <vterm.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "platform/console/ansi_parser.h"
#include "platform/cp437.h"
#include "platform/posix/console_driver.h"
#include "tests/painted_console.h"

namespace {

using fuzzing::Fail;
using fuzzing::Require;
using posix::ConsoleDriver;

// Fuzzer bytes choose a run of writes, renders, invalidations, resizes, cursor moves and clears on
// one driver. Each render's output passes CheckTerminalBytes, which hands its CSI sequences to
// CheckCsi, and only then goes into a libvterm terminal that keeps its state between renders, so a
// wrong partial repaint stays visible. Written bytes also go to two parsers that must agree. After
// a last render, CheckShown compares the cells, then the two cursors are compared and the bytes of
// Leave are checked. `rows` and `cols` hold the visible part of the screen for all these checks.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Gives -1 for an empty or over-long number, which then fails the range checks in CheckCsi. The
// six-digit cap also keeps std::stol from throwing on a huge value.
long Number(const std::string& digits) {
  if (digits.empty() || digits.size() > 6) return -1;
  return std::stol(digits);
}

// Checks one CSI sequence's parameters against what the driver may write.
void CheckCsi(const std::string& params, char final, int rows, int cols, const std::string& out) {
  std::vector<long> numbers;
  std::string digits;
  for (const char ch : params) {
    if (ch == ';') {
      numbers.push_back(Number(digits));
      digits.clear();
    } else {
      Require(ch >= '0' && ch <= '9', "a CSI parameter byte the driver never writes", out);
      digits += ch;
    }
  }
  // The loop stores a number only at each ';', so the last one is added here: "1;44" gives {1,
  // 44}, and "1;" gives {1, -1}. No parameters at all gives -2, so a bare 'm' or 'X' is refused,
  // while a bare 'H' is accepted before the numbers are looked at.
  numbers.push_back(params.empty() ? -2 : Number(digits));
  switch (final) {
    case 'H':
      if (params.empty()) return;  // home
      Require(numbers.size() == 2 && numbers[0] >= 1 && numbers[0] <= rows && numbers[1] >= 1 &&
                  numbers[1] <= cols,
              "a cursor position off the terminal", out);
      return;
    case 'J':
      Require(params == "2", "an erase other than the whole screen", out);
      return;
    case 'X':
      Require(numbers.size() == 1 && numbers[0] >= 1 && numbers[0] <= cols,
              "an erase of characters past the row", out);
      return;
    case 'm':
      for (const long n : numbers) {
        Require(n == 0 || n == 1 || n == 5 || (n >= 30 && n <= 37) || (n >= 40 && n <= 47),
                "an SGR parameter the driver never writes", out);
      }
      return;
    default:
      Fail("a CSI sequence the driver never writes: " + std::string(1, final), out);
  }
}

// The terminal bytes: the driver's own CSI sequences, BEL, and text that is
// UTF-8 (or ASCII) of printable characters only. `lineEnd` allows CR LF.
// Autowrap is switched off only around a write and always back on.
void CheckTerminalBytes(const std::string& out, bool utf8, int rows, int cols, bool lineEnd) {
  // Starts false on each call, so every output must restore autowrap itself and cannot leave that
  // to the next render.
  bool wrapOff = false;
  for (std::size_t i = 0; i < out.size();) {
    const auto ch = static_cast<unsigned char>(out[i]);
    if (ch == 0x1B) {
      Require(i + 1 < out.size() && out[i + 1] == '[', "an ESC sequence that is not CSI",
              out.substr(i, 8));
      if (i + 2 < out.size() && out[i + 2] == '?') {
        const std::string mode = out.substr(i, 5);
        // The two modes must strictly alternate: a second "off" in a row fails just as an "on"
        // without an "off" does. A sequence cut short at the end of the output fails too, as
        // substr then returns fewer than five bytes.
        Require(mode == (wrapOff ? "\x1b[?7h" : "\x1b[?7l"),
                "a private mode other than autowrap switched off and back on", mode);
        wrapOff = !wrapOff;
        i += mode.size();
        continue;
      }
      // Stops at the first byte that is neither a digit nor ';' and takes it as the final byte, so
      // a stray byte such as '>' lands in CheckCsi's default case. For ESC [ 2 J at i = 0, j is 3,
      // the parameters are "2" and the scan goes on at 4.
      std::size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      Require(j < out.size(), "an unfinished CSI sequence", out.substr(i));
      CheckCsi(out.substr(i + 2, j - i - 2), out[j], rows, cols, out.substr(i, j + 1 - i));
      i = j + 1;
    } else if (ch == 0x07 || (lineEnd && (ch == '\r' || ch == '\n'))) {
      ++i;
    } else if (ch < 0x20 || ch == 0x7F) {
      Fail("a control byte reaches the terminal", out.substr(i, 1));
    } else if (ch < 0x80) {
      ++i;
    } else {
      Require(utf8, "a byte above 0x7F reaches an ASCII terminal", out.substr(i, 1));
      // A continuation byte (0x80 to 0xBF) in the lead position gets length 0 and fails the next
      // check.
      const int length = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : ch >= 0xC0 ? 2 : 0;
      Require(length > 0 && i + length <= out.size(), "broken UTF-8", out.substr(i, 4));
      // The shift leaves just the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3
      // and 4. E2 96 88 starts as 2, becomes 0x96 and ends as U+2588.
      char32_t cp = ch & (0x7F >> length);
      for (int k = 1; k < length; ++k) {
        const auto cont = static_cast<unsigned char>(out[i + k]);
        Require((cont & 0xC0) == 0x80, "broken UTF-8", out.substr(i, 4));
        cp = cp << 6 | (cont & 0x3F);
      }
      // The bound also refuses ASCII spelt in two bytes: C1 81 decodes to 0x41, below 0xA0.
      Require(cp >= 0xA0, "a C1 control reaches the terminal as UTF-8", out.substr(i, length));
      i += static_cast<std::size_t>(length);
    }
  }
  Require(!wrapOff, "autowrap left switched off", out);
}

struct Terminal {
  VTerm* vt;
  VTermScreen* screen;
  Terminal() : vt(vterm_new(ConsoleDriver::kRows, ConsoleDriver::kCols)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Terminal() { vterm_free(vt); }
  void Feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
};

// The terminal shows the driver's cells: glyph, colours, bold and blink.
void CheckShown(const ConsoleDriver& driver, Terminal& term, bool utf8, int rows, int cols) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const posix::ScreenCell& want = driver.At(r, c);
      VTermScreenCell got{};
      vterm_screen_get_cell(term.screen, VTermPos{r - 1, c - 1}, &got);
      const std::string where = "row " + std::to_string(r) + " col " + std::to_string(c);
      // libvterm reports a cell that was never written as 0, which looks the same as a space.
      const char32_t shown = got.chars[0] == 0 ? U' ' : static_cast<char32_t>(got.chars[0]);
      const bool blank = want.ch == ' ' || want.ch == 0;
      char32_t expected =
          utf8 ? platform::Cp437ToUnicode(want.ch)
               : static_cast<char32_t>(static_cast<unsigned char>(posix::AsciiLookAlike(want.ch)));
      if (blank) expected = U' ';
      Require(shown == expected, "the terminal shows another character at " + where,
              std::string(1, static_cast<char>(want.ch)));
      // A colour that is not a palette index becomes -1 and matches no entry of the table.
      const int bg = VTERM_COLOR_IS_INDEXED(&got.bg) ? got.bg.indexed.idx : -1;
      // The attribute's colour bits have red and blue swapped against the terminal's palette.
      // Attribute 0x9E needs background 1 -> 4 and foreground 6 -> 3, with bold and blink both
      // set.
      Require(bg == kAnsiToPc[(want.attr >> 4) & 7], "another background at " + where);
      // A blank shows only its background, so its foreground, bold and blink may differ.
      if (blank) continue;
      const int fg = VTERM_COLOR_IS_INDEXED(&got.fg) ? got.fg.indexed.idx : -1;
      Require(fg == kAnsiToPc[want.attr & 7], "another foreground at " + where);
      Require((got.attrs.bold != 0) == ((want.attr & 0x08) != 0), "another bold at " + where);
      Require((got.attrs.blink != 0) == ((want.attr & 0x80) != 0), "another blink at " + where);
    }
  }
}

// The parser's shortcuts act as its transition table on every byte.
class ParserPair {
 public:
  // Both parsers live as long as the pair and take the same bytes, so a sequence split over two
  // writes is compared as well, and a difference in hidden state can still show at a later byte.
  void Feed(const std::string& bytes) {
    for (const char ch : bytes) {
      const auto byte = static_cast<std::uint8_t>(ch);
      const std::string table = Describe(table_.FeedThroughTable(byte));
      Require(Describe(fast_.Feed(byte)) == table, "the parser's shortcut acts otherwise", bytes);
    }
  }

 private:
  static std::string Describe(const console::Action* a) {
    if (a == nullptr) return "-";
    std::string text = std::to_string(static_cast<int>(a->kind)) + ":" + std::to_string(a->byte);
    for (int i = 0; i < a->paramCount; ++i) text += "," + std::to_string(a->params[i]);
    return text;
  }
  console::AnsiParser fast_, table_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool utf8 = in.ConsumeBool();
  door_test::PaintedConsole driver(utf8);
  ParserPair parsers;
  Terminal term;
  int rows = ConsoleDriver::kRows, cols = ConsoleDriver::kCols;

  auto render = [&] {
    const std::string out = driver.Render();
    CheckTerminalBytes(out, utf8, rows, cols, false);
    term.Feed(out);
    // Nothing changed since the first Render, so the driver must now count every cell and the
    // cursor as painted.
    Require(driver.Render().empty(), "a second Render still paints");
  };

  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 6:
        render();
        break;
      case 7:
        driver.Invalidate();
        break;
      case 8:
        // The sysop's terminal changes size; the terminal's own contents go.
        rows = in.ConsumeIntegralInRange(1, 30);
        cols = in.ConsumeIntegralInRange(1, 90);
        driver.SetTerminalSize(rows, cols);
        // The driver gets the raw size, which may exceed its screen; the checks and the terminal
        // use only the part it can fill.
        rows = std::min(rows, ConsoleDriver::kRows);
        cols = std::min(cols, ConsoleDriver::kCols);
        vterm_set_size(term.vt, rows, cols);
        break;
      case 9:
        if (in.ConsumeBool()) {
          // The ranges reach past the screen on purpose; the final cursor check needs the driver
          // to have kept the position on it.
          driver.SetCursor(in.ConsumeIntegralInRange(-5, 40), in.ConsumeIntegralInRange(-5, 90));
        } else {
          driver.Clear();
        }
        break;
      default: {
        const std::string bytes = in.ConsumeRandomLengthString(256);
        driver.Write(bytes);
        parsers.Feed(bytes);
        break;
      }
    }
  }
  // Writes or a resize may still be unpainted, and the comparisons below need the terminal up to
  // date.
  render();
  // After a resize the terminal may keep old cells the driver cleared itself
  // first; the comparison holds from the repaint on.
  CheckShown(driver, term, utf8, rows, cols);
  int row = 0, col = 0;
  driver.GetCursor(row, col);
  Require(row >= 1 && row <= ConsoleDriver::kRows && col >= 1 && col <= ConsoleDriver::kCols,
          "the cursor is off the screen");
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(term.vt), &pos);
  // On a terminal smaller than the screen the cursor is held at the edge: driver row 20 on 10 rows
  // must show as row 10, libvterm's 9.
  Require(pos.row + 1 == std::min(row, rows) && pos.col + 1 == std::min(col, cols),
          "the terminal's cursor is not the driver's");
  // Line ends are allowed only here, on the way out. These bytes are checked but not fed to the
  // terminal.
  CheckTerminalBytes(driver.Leave(), utf8, rows, cols, true);
  return 0;
}
