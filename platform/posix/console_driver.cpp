// The real machine's console and the painters of the terminals that show it.
#include "platform/posix/console_driver.h"

#include <algorithm>

namespace posix {

void ConsoleDriver::GetCursor(int& row, int& col) {
  row = cells().row();
  col = cells().col();
}

// Asked on every pass of the wait: nothing changed since the terminal was
// last found up to date, and no bell rang, so there is nothing to look at.
bool TerminalPainter::UpToDate(const ConsoleDriver& console) const {
  return shown_.known && upToDateAt_ == console.cells().changes() &&
         bellsHeard_ == console.BellsRung();
}

const std::string& TerminalPainter::Render(ConsoleDriver& console) {
  if (UpToDate(console)) {
    painting_.clear();
    return painting_;
  }
  console::PaintOver(painting_, shown_, console.cells(), terminal_, upToDateAt_);
  upToDateAt_ = console.cells().changes();
  // Bells rung before this terminal first showed the console are past.
  const std::uint64_t rung = console.BellsRung();
  const std::uint64_t heard = bellsHeard_.value_or(rung);
  bellsHeard_ = rung;
  painting_.append(static_cast<std::size_t>(std::min(rung - heard, kMostBells)), '\a');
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
