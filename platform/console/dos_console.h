// The DOS console as both machines keep it: bytes through the parser into
// the cells, and a count of the bells rung.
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
    if (action->kind == Action::Kind::Control && action->byte == kBell) ++bellsRung_;
    cells_.Apply(*action);
  }
  void Write(const std::string& bytes) {
    for (const char ch : bytes) Write(static_cast<std::uint8_t>(ch));
  }

  Cells& cells() { return cells_; }
  const Cells& cells() const { return cells_; }
  // Every BEL written since the start: each terminal showing the console
  // rings for those it has not rung yet.
  std::uint64_t BellsRung() const { return bellsRung_; }

 private:
  static constexpr std::uint8_t kBell = 0x07;
  AnsiParser parser_;
  Cells cells_;
  std::uint64_t bellsRung_ = 0;
};

}  // namespace console
