// The painter: the difference between two screens as terminal bytes.
#include "platform/console/painter.h"

#include <algorithm>
#include <bit>

#include "platform/cp437.h"

namespace console {
namespace {

// Glyphs 0x00-0x1F, then 0x80-0xFF, as plain ASCII.
constexpr char kLowAscii[33] = " oO****.#o#*****><|!PS_|^v><L-^v";
constexpr char kHighAscii[129] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNaoi--24!<>"
    "###|++++++|+++++"
    "++++-++++++++-++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><||/=o..vn2# ";

bool IsBlank(std::uint8_t ch) {
  return ch == ' ' || ch == 0;
}
int Key(const Cell& cell) {
  return cell.ch | (cell.attr << 8);
}
// Writes a row, a column or a count of cells (two digits at the most) at
// `at`; returns the end.
char* PutNumber(char* at, int n) {
  static_assert(kRows < 100 && kCols < 100);
  if (n >= 10) *at++ = static_cast<char>('0' + n / 10);
  *at++ = static_cast<char>('0' + n % 10);
  return at;
}
int Index(int row, int col) {
  return (row - 1) * kCols + (col - 1);
}

// The part of the screen the terminal shows.
int VisibleRows(const Terminal& t) {
  return std::clamp(t.rows, 1, kRows);
}
int VisibleCols(const Terminal& t) {
  return std::clamp(t.cols, 1, kCols);
}
// The visible rows as Cells::RowsChangedAfter gives them.
std::uint32_t VisibleRowBits(const Terminal& t) {
  static_assert(kRows < 32);
  return (1u << VisibleRows(t)) - 1;
}

class Brush {
 public:
  Brush(Shown& shown, const Terminal& terminal, std::string& out)
      : shown_(shown), terminal_(terminal), out_(out) {}

  void MoveTo(int row, int col) {
    if (shown_.row == row && shown_.col == col) return;
    // Put together first and appended once: nearly every key moves the cursor.
    char sequence[8] = {'\x1b', '['};
    char* end = PutNumber(sequence + 2, row);
    *end++ = ';';
    end = PutNumber(end, col);
    *end++ = 'H';
    out_.append(sequence, end);
    shown_.row = row;
    shown_.col = col;
  }

  void UseAttribute(std::uint8_t attr) {
    if (shown_.attr == attr) return;
    out_ += "\x1b[0";
    if (attr & 0x08) out_ += ";1";
    if (attr & 0x80) out_ += ";5";
    out_ += ";3";
    out_ += static_cast<char>('0' + kAnsiToPc[attr & 0x07]);
    out_ += ";4";
    out_ += static_cast<char>('0' + kAnsiToPc[(attr >> 4) & 0x07]);
    out_ += 'm';
    shown_.attr = attr;
  }

  void Glyph(std::uint8_t ch) {
    // Printable ASCII is itself in code page 437, in UTF-8 and as a look-alike.
    if (ch >= 0x20 && ch < 0x7F) {
      out_ += static_cast<char>(ch);
    } else if (terminal_.utf8) {
      platform::AppendUtf8(out_, platform::Cp437ToUnicode(ch));
    } else {
      out_ += AsciiLookAlike(ch);
    }
  }

  // Paints the cells of a row that differ from what the terminal shows,
  // looking at columns `look.first`..`look.last` only: those outside are
  // known to be shown already.
  void Row(const Cells& wanted, int row, Cells::Columns look) {
    const int lastCol = VisibleCols(terminal_);
    // Column c of the row is cells[c - 1] and keys[c - 1].
    const Cell* cells = wanted.Row(row);
    int* keys = &shown_.keys[Index(row, 1)];
    for (int c = look.first; c <= std::min(look.last, lastCol); ++c) {
      const Cell& cell = cells[c - 1];
      int& shown = keys[c - 1];
      if (shown == Key(cell)) continue;
      // A run of blanks to the end of the row: erase it in its colour.
      if (IsBlank(cell.ch) && c <= lastCol - 3) {
        int end = c;
        while (end < lastCol && IsBlank(cells[end].ch) && cells[end].attr == cell.attr) ++end;
        if (end == lastCol) {
          MoveTo(row, c);
          UseAttribute(cell.attr);
          char erase[6] = {'\x1b', '['};
          char* eraseEnd = PutNumber(erase + 2, lastCol - c + 1);
          *eraseEnd++ = 'X';
          out_.append(erase, eraseEnd);
          for (int k = c; k <= lastCol; ++k) keys[k - 1] = Key(cells[k - 1]);
          return;
        }
      }
      MoveTo(row, c);
      UseAttribute(cell.attr);
      shown = Key(cell);
      if (row == VisibleRows(terminal_) && c == lastCol) {
        Corner(cell.ch);
        continue;
      }
      Glyph(cell.ch);
      // Past the last column the terminal's own wrap rules apply: position anew.
      if (++shown_.col > lastCol) shown_.row = shown_.col = 0;
    }
  }

  // The bottom-right cell. A character written there scrolls a terminal
  // that wraps at once (a DOS console, the attach client's cells, a
  // terminal without deferred wrap), and the whole screen would stand a row
  // too high. A blank is erased, which moves nothing; on the full screen it
  // is always a blank, since the console's own last cell scrolls. Anything
  // else (the corner of a smaller terminal) goes out with wrapping off.
  void Corner(std::uint8_t ch) {
    if (IsBlank(ch)) {
      out_ += "\x1b[1X";
      return;
    }
    out_ += "\x1b[?7l";
    Glyph(ch);
    out_ += "\x1b[?7h";
    shown_.row = shown_.col = 0;  // terminals differ on where wrapping off leaves it
  }

 private:
  Shown& shown_;
  const Terminal& terminal_;
  std::string& out_;
};

}  // namespace

char AsciiLookAlike(std::uint8_t ch) {
  if (ch < 0x20) return kLowAscii[ch];
  if (ch == 0x7F) return '^';
  if (ch < 0x80) return static_cast<char>(ch);
  return kHighAscii[ch - 0x80];
}

Painting Paint(const Shown& shown, const Cells& wanted, const Terminal& terminal) {
  Painting painting{{}, shown};
  PaintOver(painting.bytes, painting.shown, wanted, terminal);
  return painting;
}

void PaintOver(std::string& bytes, Shown& shown, const Cells& wanted, const Terminal& terminal,
               std::optional<std::uint64_t> since) {
  bytes.clear();
  if (!shown.known) {
    // Terminal colours outside the 80 x 25 screen; every cell painted again.
    bytes += "\x1b[0m\x1b[H\x1b[2J";
    shown.keys.fill(-1);
    shown.attr = -1;
    shown.row = shown.col = 1;
    shown.known = true;
    since.reset();
  }
  Brush brush(shown, terminal, bytes);
  if (!since) {
    for (int r = 1; r <= VisibleRows(terminal); ++r) brush.Row(wanted, r, {});
  } else {
    for (std::uint32_t rows = wanted.RowsChangedAfter(*since) & VisibleRowBits(terminal); rows != 0;
         rows &= rows - 1) {
      const int r = std::countr_zero(rows) + 1;  // top to bottom
      brush.Row(wanted, r, wanted.ChangedColumns(r, *since));
    }
  }
  brush.MoveTo(std::min(wanted.row(), VisibleRows(terminal)),
               std::min(wanted.col(), VisibleCols(terminal)));
}

std::string Leave(const Cells& cells, const Terminal& terminal) {
  // Whatever the door left below its cursor (a chat screen the carrier loss
  // ended mid-window) stays whole: the shell's prompt comes after it.
  int lastUsed = 0;
  for (int r = kRows; r > cells.row() && lastUsed == 0; --r) {
    for (int c = 1; c <= kCols; ++c) {
      if (!(cells.At(r, c) == Cell{})) {
        lastUsed = r;
        break;
      }
    }
  }
  const int row = lastUsed > 0 ? lastUsed : cells.row();
  const int col = lastUsed > 0 ? 1 : cells.col();
  return "\x1b[0m\x1b[" + std::to_string(std::min(row, VisibleRows(terminal))) + ";" +
         std::to_string(std::min(col, VisibleCols(terminal))) + "H\r\n";
}

}  // namespace console
