// The real machine's console with one terminal painted from it, as the
// machine pairs them, for the console tests and the console fuzz target.
#pragma once

#include <string>

#include "platform/posix/console_driver.h"

namespace door_test {

struct PaintedConsole : posix::ConsoleDriver {
  explicit PaintedConsole(bool utf8) : painter(utf8) {}

  std::string Render() { return painter.Render(*this); }
  void Invalidate() { painter.Invalidate(); }
  void SetTerminalSize(int rows, int cols) { painter.SetTerminalSize(rows, cols); }
  std::string Leave() const { return painter.Leave(*this); }

  posix::TerminalPainter painter;
};

}  // namespace door_test
