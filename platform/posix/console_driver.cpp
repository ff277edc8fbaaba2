// The real machine's console and the painters of the terminals that show it.
#include "platform/posix/console_driver.h"

#include <algorithm>

namespace posix {

void ConsoleDriver::GetCursor(int& row, int& col) {
  row = console_.cells().row();
  col = console_.cells().col();
}

std::string TerminalPainter::Render(ConsoleDriver& console) {
  // Asked on every pass of the wait: nothing changed, nothing to look at.
  if (shown_.known && upToDateAt_ == console.cells().changes() && console.bells() == 0) return {};
  std::string bytes = console::PaintOver(shown_, console.cells(), terminal_, upToDateAt_);
  upToDateAt_ = console.cells().changes();
  bytes.append(static_cast<std::size_t>(console.TakeBells()), '\a');
  return bytes;
}

bool TerminalPainter::Pending(const ConsoleDriver& console) const {
  if (console.bells() > 0) return true;
  // Asked several times a pass: the cells are compared only when they may
  // have changed since this terminal was last found up to date.
  const std::uint64_t changes = console.cells().changes();
  if (shown_.known && upToDateAt_ == changes) return false;
  if (console::NeedsPaint(shown_, console.cells(), terminal_, upToDateAt_)) return true;
  upToDateAt_ = changes;
  return false;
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
