// The real machine's console and the painters of the terminals that show it.
#include "platform/posix/console_driver.h"

#include <algorithm>

namespace posix {

void ConsoleDriver::GetCursor(int& row, int& col) {
  row = console_.cells().row();
  col = console_.cells().col();
}

std::string TerminalPainter::Render(ConsoleDriver& console) {
  console::Painting painting = console::Paint(shown_, console.cells(), terminal_);
  shown_ = painting.shown;
  painting.bytes.append(static_cast<std::size_t>(console.TakeBells()), '\a');
  return std::move(painting.bytes);
}

bool TerminalPainter::Pending(const ConsoleDriver& console) const {
  return console.bells() > 0 || console::NeedsPaint(shown_, console.cells(), terminal_);
}

void TerminalPainter::SetTerminalSize(int rows, int cols) {
  rows = std::clamp(rows, 1, console::kRows);
  cols = std::clamp(cols, 1, console::kCols);
  if (rows == terminal_.rows && cols == terminal_.cols) return;
  terminal_.rows = rows;
  terminal_.cols = cols;
  Invalidate();
}

std::string TerminalPainter::Leave(const ConsoleDriver& console) const {
  return console::Leave(console.cells(), terminal_);
}

}  // namespace posix
