// The test screens: libvterm fed code page 437 as a DOS screen shows it, or
// the DOS console's cells.
#include "platform/sim/screen.h"

#include <vterm.h>

#include "platform/console/dos_console.h"
#include "platform/cp437.h"

namespace sim {

Screen::Screen(int rows, int cols, Input input) : rows_(rows), cols_(cols), input_(input) {
  vt_ = vterm_new(rows, cols);
  // UTF-8 mode serves both kinds of input, since Feed translates code page 437 before libvterm
  // sees it.
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  // libvterm keeps this pointer for its answers, so the object must stay at one address; the
  // deleted copy operations see to that.
  vterm_output_set_callback(vt_, &Screen::Output, this);
}

// Leaves vt_ null. A set console_ is what the other methods test to choose the console over
// libvterm.
Screen::Screen(DosConsole)
    : rows_(console::kRows),
      cols_(console::kCols),
      input_(Input::Cp437),
      console_(std::make_unique<console::DosConsole>()) {}

Screen::~Screen() {
  if (vt_ != nullptr) vterm_free(vt_);
}

void Screen::Output(const char* bytes, std::size_t len, void* self) {
  auto* screen = static_cast<Screen*>(self);
  // Answers that come before OnAnswer has set a handler are dropped.
  if (screen->answer_) screen->answer_(std::string(bytes, len));
}

void Screen::OnAnswer(std::function<void(const std::string&)> answer) {
  answer_ = std::move(answer);
}

void Screen::Feed(const std::string& bytes) {
  if (console_) {
    console_->Write(bytes);
    return;
  }
  if (input_ == Input::Utf8) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    return;
  }
  std::string utf8;
  for (unsigned char byte : bytes) {
    switch (byte) {
      case 0x00:
      case 0x07:
      case 0x08:
      case 0x09:
      case 0x0A:
      case 0x0D:
      case 0x1B:
        // These codes go through unchanged for the terminal to act on. Every other byte counts as
        // a character, so 0xCD goes in as the three UTF-8 bytes of a double line.
        utf8 += static_cast<char>(byte);
        break;
      default:
        platform::AppendUtf8(utf8, platform::Cp437ToUnicode(byte));
    }
  }
  vterm_input_write(vt_, utf8.data(), utf8.size());
}

Cell Screen::At(int row, int col) const {
  Cell out;
  VTermScreenCell cell;
  // Outside the screen the answer is a default blank, so Text can run past an edge and still
  // return `length` characters.
  if (row < 1 || row > rows_ || col < 1 || col > cols_) return out;
  if (console_) {
    const console::Cell& c = console_->cells().At(row, col);
    out.ch = c.ch;
    // PC attribute colours in ANSI numbers; the mapping is its own inverse.
    out.fg = console::kAnsiToPc[c.attr & 0x07];
    // Attribute 0x1E, for example, splits into foreground 6 with the bold bit set, background 1
    // and no blink.
    out.bg = console::kAnsiToPc[(c.attr >> 4) & 0x07];
    out.bold = (c.attr & 0x08) != 0;
    out.blink = (c.attr & 0x80) != 0;
    return out;
  }
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell)) return out;
  // An empty cell holds 0 and is read as a blank.
  out.ch = cell.chars[0] == 0 ? ' ' : platform::UnicodeToCp437(cell.chars[0]);
  out.bold = cell.attrs.bold != 0;
  out.blink = cell.attrs.blink != 0;
  // Colours not given by index, such as libvterm's defaults, become 7 on 0, as in a default Cell.
  out.fg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : 7;
  out.bg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : 0;
  return out;
}

std::string Screen::Text(int row, int col, int length) const {
  std::string out;
  for (int c = col; c < col + length; ++c) out += static_cast<char>(At(row, c).ch);
  return out;
}

std::string Screen::Row(int row) const {
  std::string out = Text(row, 1, cols_);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool Screen::Shows(const std::string& text) const {
  for (int r = 1; r <= rows_; ++r) {
    // Text that wraps onto the next row is not found, nor are blanks that Row trims.
    if (Row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

int Screen::CursorRow() const {
  if (console_) return console_->cells().row();
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int Screen::CursorCol() const {
  if (console_) return console_->cells().col();
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

void Screen::SetCursor(int row, int col) {
  if (console_) {
    console_->cells().SetCursor(row, col);
    return;
  }
  // The sequence is plain ASCII, so it works for either kind of input; libvterm's positions count
  // from 1 here.
  Feed("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

std::string Screen::Dump() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    std::string line = Row(r);
    std::string shown;
    for (unsigned char ch : line) platform::AppendUtf8(shown, platform::Cp437ToUnicode(ch));
    out += (r < 10 ? " " : "") + std::to_string(r) + "|" + shown + "\n";
  }
  return out;
}

}  // namespace sim
