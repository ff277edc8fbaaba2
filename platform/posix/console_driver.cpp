// The local console driver: DOS ANSI parsing into cells, terminal painting
// from cells.
#include "platform/posix/console_driver.h"

#include <algorithm>

#include "platform/cp437.h"

namespace posix {
namespace {

constexpr std::uint8_t kBel = 0x07, kBs = 0x08, kTab = 0x09, kLf = 0x0A, kCr = 0x0D;
constexpr std::uint8_t kEsc = 0x1B, kCan = 0x18, kSub = 0x1A;
constexpr int kParamCap = 9999;
// A control sequence longer than this is not one a console driver knows
// (ANSI.SYS key remapping included); the rest is shown as text.
constexpr int kSequenceCap = 128;
// Strings (OSC, DCS, APC, PM, SOS) are swallowed up to their terminator, but
// an unterminated one gives the screen back after this many bytes.
constexpr int kStringCap = 512;

// ANSI colour numbers and PC attribute colours run in opposite bit orders.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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
int Key(const ScreenCell& cell) {
  return cell.ch | (cell.attr << 8);
}

}  // namespace

char AsciiLookAlike(std::uint8_t ch) {
  if (ch < 0x20) return kLowAscii[ch];
  if (ch == 0x7F) return '^';
  if (ch < 0x80) return static_cast<char>(ch);
  return kHighAscii[ch - 0x80];
}

ConsoleDriver::ConsoleDriver(bool utf8) : utf8_(utf8) {
  shown_.fill(-1);
}

// --- parsing -------------------------------------------------------------

void ConsoleDriver::Write(const std::string& bytes) {
  for (char ch : bytes) Write(static_cast<std::uint8_t>(ch));
}

void ConsoleDriver::Write(std::uint8_t ch) {
  switch (state_) {
    case State::Ground:
      Ground(ch);
      break;
    case State::Escape:
      Escape(ch);
      break;
    case State::EscIntermediate:
      EscIntermediate(ch);
      break;
    case State::Csi:
      Csi(ch);
      break;
    case State::CsiQuote:
      CsiQuote(ch);
      break;
    case State::String:
      String(ch);
      break;
    case State::StringEscape:
      StringEscape(ch);
      break;
  }
}

void ConsoleDriver::Ground(std::uint8_t ch) {
  switch (ch) {
    case kEsc:
      state_ = State::Escape;
      return;
    case kBel:
      ++bells_;
      return;
    case kBs:
      if (col_ > 1) --col_;
      return;
    case kTab:
      // DOS expands a tab with blanks to the next multiple of eight.
      do {
        Put(' ');
      } while ((col_ - 1) % 8 != 0);
      return;
    case kLf:
      LineFeed();
      return;
    case kCr:
      col_ = 1;
      return;
    default:
      Put(ch);  // every other byte, 0x01-0x1F and 0x80-0xFF included, is a glyph
  }
}

void ConsoleDriver::Escape(std::uint8_t ch) {
  length_ = 0;
  if (ch == '[') {
    BeginCsi();
  } else if (ch == ']' || ch == 'P' || ch == '_' || ch == '^' || ch == 'X') {
    state_ = State::String;
  } else if (ch == kEsc) {
    // a second ESC starts over
  } else if (ch >= 0x20 && ch <= 0x2F) {
    state_ = State::EscIntermediate;
  } else if (ch >= 0x30 && ch <= 0x7E) {
    state_ = State::Ground;  // ESC 7, ESC c, ESC = ...: nothing a DOS driver does
  } else {
    state_ = State::Ground;
    if (ch != kCan && ch != kSub) Ground(ch);
  }
}

void ConsoleDriver::EscIntermediate(std::uint8_t ch) {
  if (ch >= 0x20 && ch <= 0x2F) {
    if (++length_ > kSequenceCap) state_ = State::Ground;
  } else if (ch >= 0x30 && ch <= 0x7E) {
    state_ = State::Ground;  // ESC ( B, ESC # 8 ...
  } else if (ch == kEsc) {
    state_ = State::Escape;
  } else {
    state_ = State::Ground;
    if (ch != kCan && ch != kSub) Ground(ch);
  }
}

void ConsoleDriver::BeginCsi() {
  state_ = State::Csi;
  params_.fill(0);
  paramCount_ = 0;
  unsupported_ = false;
  paramStart_ = true;
  length_ = 0;
}

void ConsoleDriver::Csi(std::uint8_t ch) {
  if (++length_ > kSequenceCap) {
    state_ = State::Ground;
    Ground(ch);
    return;
  }
  const bool atStart = paramStart_;
  paramStart_ = ch == ';';
  if (ch >= '0' && ch <= '9') {
    if (paramCount_ == 0) paramCount_ = 1;
    if (paramCount_ <= kMaxParams) {
      int& p = params_[paramCount_ - 1];
      p = std::min(kParamCap, p * 10 + (ch - '0'));
    }
  } else if (ch == ';') {
    if (paramCount_ == 0) paramCount_ = 1;
    ++paramCount_;
  } else if (ch == ':' || (ch >= '<' && ch <= '?')) {
    unsupported_ = true;  // private modes, sub-parameters
  } else if ((ch == '"' || ch == '\'') && atStart) {
    // ANSI.SYS key remapping takes strings as parameters: ESC[0;59;"dir";13p.
    // Elsewhere a quote is an intermediate (ESC[62;1"p).
    unsupported_ = true;
    quote_ = ch;
    state_ = State::CsiQuote;
  } else if (ch >= 0x20 && ch <= 0x2F) {
    unsupported_ = true;  // intermediates
  } else if (ch >= 0x40 && ch <= 0x7E) {
    state_ = State::Ground;
    paramCount_ = std::min(paramCount_, kMaxParams);
    if (!unsupported_) Dispatch(ch);
  } else if (ch == kEsc) {
    state_ = State::Escape;
  } else {
    // A control or a code page 437 byte inside a sequence: the sequence is
    // broken; the byte is shown or done as it would be outside one.
    state_ = State::Ground;
    if (ch != kCan && ch != kSub) Ground(ch);
  }
}

void ConsoleDriver::CsiQuote(std::uint8_t ch) {
  if (++length_ > kSequenceCap) {
    state_ = State::Ground;
    Ground(ch);
  } else if (ch == quote_) {
    state_ = State::Csi;
    paramStart_ = false;
  } else if (ch == kEsc) {
    state_ = State::Escape;
  }
}

void ConsoleDriver::String(std::uint8_t ch) {
  if (ch == kBel || ch == kCan || ch == kSub) {
    state_ = State::Ground;
  } else if (ch == kEsc) {
    state_ = State::StringEscape;
  } else if (++length_ > kStringCap) {
    state_ = State::Ground;
    Ground(ch);
  }
}

void ConsoleDriver::StringEscape(std::uint8_t ch) {
  if (ch == '\\') {
    state_ = State::Ground;  // ST
  } else {
    state_ = State::Escape;  // the ESC ends the string and starts a sequence
    Escape(ch);
  }
}

void ConsoleDriver::Dispatch(std::uint8_t final) {
  const int n = std::max(1, Param(0));
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(Param(0), 1, kRows);
      col_ = std::clamp(Param(1), 1, kCols);
      break;
    case 'A':
      row_ = std::max(1, row_ - n);
      break;
    case 'B':
      row_ = std::min(kRows, row_ + n);
      break;
    case 'C':
      col_ = std::min(kCols, col_ + n);
      break;
    case 'D':
      col_ = std::max(1, col_ - n);
      break;
    case 'J':
      if (Param(0) == 2) {
        // As DOS does: the whole screen in the current colour, cursor home.
        for (int r = 1; r <= kRows; ++r) Erase(r, 1, kCols);
        row_ = col_ = 1;
      } else if (Param(0) == 0) {
        Erase(row_, col_, kCols);
        for (int r = row_ + 1; r <= kRows; ++r) Erase(r, 1, kCols);
      } else if (Param(0) == 1) {
        for (int r = 1; r < row_; ++r) Erase(r, 1, kCols);
        Erase(row_, 1, col_);
      }
      break;
    case 'K':
      if (Param(0) == 0) Erase(row_, col_, kCols);
      if (Param(0) == 1) Erase(row_, 1, col_);
      if (Param(0) == 2) Erase(row_, 1, kCols);
      break;
    case 'm':
      Sgr();
      break;
    case 's':
      if (paramCount_ == 0) {
        savedRow_ = row_;
        savedCol_ = col_;
      }
      break;
    case 'u':
      if (paramCount_ == 0) {
        row_ = savedRow_;
        col_ = savedCol_;
      }
      break;
    default:
      // Device status and attribute queries (n, c), modes (h, l), key
      // remapping (p), margins (r), window operations (t) ...: dropped. The
      // door never answers anything on the terminal's behalf.
      break;
  }
}

void ConsoleDriver::Sgr() {
  if (paramCount_ == 0) paramCount_ = 1;  // ESC[m is ESC[0m
  for (int i = 0; i < paramCount_; ++i) {
    const int p = params_[i];
    if (p == 0) {
      fg_ = 7;
      bg_ = 0;
      bold_ = blink_ = reverse_ = conceal_ = false;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p == 8) {
      conceal_ = true;
    } else if (p == 22) {
      bold_ = false;
    } else if (p == 25) {
      blink_ = false;
    } else if (p == 27) {
      reverse_ = false;
    } else if (p == 28) {
      conceal_ = false;
    } else if (p >= 30 && p <= 37) {
      fg_ = p - 30;
    } else if (p == 39) {
      fg_ = 7;
    } else if (p >= 40 && p <= 47) {
      bg_ = p - 40;
    } else if (p == 49) {
      bg_ = 0;
    } else if (p == 38 || p == 48) {
      // Extended colours have no PC attribute; their arguments are skipped
      // rather than read as blink or colour numbers.
      if (i + 1 < paramCount_ && params_[i + 1] == 5)
        i += 2;
      else if (i + 1 < paramCount_ && params_[i + 1] == 2)
        i += 4;
    }
  }
}

std::uint8_t ConsoleDriver::PenAttribute() const {
  int f = fg_, b = bg_;
  if (reverse_) std::swap(f, b);
  if (conceal_) f = b;
  int attr = kAnsiToPc[f] | (kAnsiToPc[b] << 4);
  if (bold_) attr |= 0x08;
  if (blink_) attr |= 0x80;
  return static_cast<std::uint8_t>(attr);
}

// --- cells -----------------------------------------------------------------

void ConsoleDriver::Put(std::uint8_t ch) {
  Cell(row_, col_) = ScreenCell{ch, PenAttribute()};
  dirty_[row_] = true;
  // DOS moves on at once: the last column wraps, and the last cell of the
  // screen scrolls it.
  if (++col_ > kCols) {
    col_ = 1;
    LineFeed();
  }
}

void ConsoleDriver::LineFeed() {
  if (row_ < kRows) {
    ++row_;
  } else {
    ScrollUp();
  }
}

void ConsoleDriver::ScrollUp() {
  std::move(cells_.begin() + kCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kCols, cells_.end(), ScreenCell{' ', PenAttribute()});
  dirty_.fill(true);
}

void ConsoleDriver::Erase(int row, int fromCol, int toCol) {
  const ScreenCell blank{' ', PenAttribute()};
  for (int c = fromCol; c <= toCol; ++c) Cell(row, c) = blank;
  dirty_[row] = true;
}

void ConsoleDriver::GetCursor(int& row, int& col) {
  row = row_;
  col = col_;
}

void ConsoleDriver::SetCursor(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
}

void ConsoleDriver::Clear() {
  for (int r = 1; r <= kRows; ++r) Erase(r, 1, kCols);
  row_ = col_ = 1;
}

const ScreenCell& ConsoleDriver::At(int row, int col) const {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  return cells_[(row - 1) * kCols + (col - 1)];
}

std::string ConsoleDriver::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= kCols; ++c) text += static_cast<char>(At(row, c).ch);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// --- painting ----------------------------------------------------------------

bool ConsoleDriver::Pending() const {
  if (!shownValid_ || bells_ > 0) return true;
  // The cursor as Render leaves it: on a smaller terminal, within its edge.
  if (termRow_ != std::min(row_, visibleRows_) || termCol_ != std::min(col_, visibleCols_)) {
    return true;
  }
  return std::any_of(dirty_.begin() + 1, dirty_.end(), [](bool d) { return d; });
}

void ConsoleDriver::Invalidate() {
  shownValid_ = false;
}

void ConsoleDriver::SetTerminalSize(int rows, int cols) {
  rows = std::clamp(rows, 1, kRows);
  cols = std::clamp(cols, 1, kCols);
  if (rows == visibleRows_ && cols == visibleCols_) return;
  visibleRows_ = rows;
  visibleCols_ = cols;
  Invalidate();
}

std::string ConsoleDriver::Render() {
  std::string out;
  if (!shownValid_) {
    // Terminal colours outside the 80 x 25 screen; every cell painted again.
    out += "\x1b[0m\x1b[H\x1b[2J";
    shown_.fill(-1);
    dirty_.fill(true);
    termAttr_ = -1;
    termRow_ = termCol_ = 1;
    shownValid_ = true;
  }
  for (int r = 1; r <= kRows; ++r) {
    if (!dirty_[r]) continue;
    if (r <= visibleRows_) RenderRow(r, out);
    dirty_[r] = false;
  }
  MoveTo(std::min(row_, visibleRows_), std::min(col_, visibleCols_), out);
  out.append(static_cast<std::size_t>(bells_), '\a');
  bells_ = 0;
  return out;
}

void ConsoleDriver::RenderRow(int row, std::string& out) {
  const int lastCol = visibleCols_;
  for (int c = 1; c <= lastCol; ++c) {
    const ScreenCell& cell = Cell(row, c);
    int& shown = shown_[(row - 1) * kCols + (c - 1)];
    if (shown == Key(cell)) continue;
    // A run of blanks to the end of the row: erase it in its colour.
    if (IsBlank(cell.ch) && c <= lastCol - 3) {
      int end = c;
      while (end < lastCol && IsBlank(Cell(row, end + 1).ch) &&
             Cell(row, end + 1).attr == cell.attr) {
        ++end;
      }
      if (end == lastCol) {
        MoveTo(row, c, out);
        UseAttribute(cell.attr, out);
        out += "\x1b[" + std::to_string(lastCol - c + 1) + "X";
        for (int k = c; k <= lastCol; ++k) shown_[(row - 1) * kCols + (k - 1)] = Key(Cell(row, k));
        return;
      }
    }
    MoveTo(row, c, out);
    UseAttribute(cell.attr, out);
    Glyph(cell.ch, out);
    shown = Key(cell);
    // Past the last column the terminal's own wrap rules apply: position anew.
    if (++termCol_ > lastCol) termRow_ = termCol_ = 0;
  }
}

void ConsoleDriver::MoveTo(int row, int col, std::string& out) {
  if (termRow_ == row && termCol_ == col) return;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  termRow_ = row;
  termCol_ = col;
}

void ConsoleDriver::UseAttribute(std::uint8_t attr, std::string& out) {
  if (termAttr_ == attr) return;
  out += "\x1b[0";
  if (attr & 0x08) out += ";1";
  if (attr & 0x80) out += ";5";
  out += ";3" + std::to_string(kAnsiToPc[attr & 0x07]);
  out += ";4" + std::to_string(kAnsiToPc[(attr >> 4) & 0x07]);
  out += 'm';
  termAttr_ = attr;
}

void ConsoleDriver::Glyph(std::uint8_t ch, std::string& out) const {
  if (utf8_) {
    platform::AppendUtf8(out, platform::Cp437ToUnicode(ch));
  } else {
    out += AsciiLookAlike(ch);
  }
}

std::string ConsoleDriver::Leave() const {
  return "\x1b[0m\x1b[" + std::to_string(std::min(row_, visibleRows_)) + ";" +
         std::to_string(std::min(col_, visibleCols_)) + "H\r\n";
}

}  // namespace posix
