// The DOS console as both machines keep it: bytes through the parser into
// the cells, and the bells rung since someone last rang them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console/ansi_parser.h"
#include "platform/console/cells.h"

namespace console {

class DosConsole {
 public:
  void Write(std::uint8_t ch) {
    const Action* action = parser_.Feed(ch);
    if (action == nullptr) return;
    if (action->kind == Action::Kind::Control && action->byte == kBell && bells_ < kMostBells) {
      ++bells_;
    }
    cells_.Apply(*action);
  }
  void Write(const std::string& bytes) {
    for (const char ch : bytes) Write(static_cast<std::uint8_t>(ch));
  }

  Cells& cells() { return cells_; }
  const Cells& cells() const { return cells_; }
  // Each BEL written rings once, up to kMostBells between two paintings: a
  // flood of BELs must not keep the sysop's terminal ringing for minutes.
  int bells() const { return bells_; }
  int TakeBells() {
    const int rung = bells_;
    bells_ = 0;
    return rung;
  }

 private:
  static constexpr std::uint8_t kBell = 0x07;
  static constexpr int kMostBells = 32;
  AnsiParser parser_;
  Cells cells_;
  int bells_ = 0;
};

}  // namespace console
