// The real machine's console and the painters of the terminals that show it.
#include "platform/posix/console_driver.h"

#include <algorithm>

namespace posix {

void ConsoleDriver::GetCursor(int& row, int& col) {
  row = console_.cells().row();
  col = console_.cells().col();
}

// Asked on every pass of the wait: nothing changed since the terminal was
// last found up to date, and no bell rang, so there is nothing to look at.
bool TerminalPainter::UpToDate(const ConsoleDriver& console) const {
  return shown_.known && upToDateAt_ == console.cells().changes() && console.bells() == 0;
}

const std::string& TerminalPainter::Render(ConsoleDriver& console) {
  if (UpToDate(console)) {
    painting_.clear();
    return painting_;
  }
  console::PaintOver(painting_, shown_, console.cells(), terminal_, upToDateAt_);
  upToDateAt_ = console.cells().changes();
  painting_.append(static_cast<std::size_t>(console.TakeBells()), '\a');
  return painting_;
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
