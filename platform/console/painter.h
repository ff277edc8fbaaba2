// The painter: a pure function from what a terminal shows, the cells wanted
// and the terminal's size to the bytes that paint the difference, in the
// painter's own clean sequences only (cursor position, SGR, erase
// characters, one initial clear, wrapping off around a character in the
// bottom-right cell). Each terminal keeps its own Shown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/console/cells.h"

namespace console {

// What a terminal shows, as far as its painter knows.
struct Shown {
  bool known = false;                     // false: nothing; the next painting clears it first
  std::array<int, kRows * kCols> keys{};  // ch | attr << 8 per cell; -1 not painted
  int attr = -1;                          // the terminal's colours; -1 unknown
  int row = 0, col = 0;                   // its cursor; 0 unknown
};

struct Terminal {
  int rows = kRows, cols = kCols;  // a smaller terminal is painted as far as it reaches
  bool utf8 = true;                // otherwise glyphs go out as ASCII look-alikes
};

struct Painting {
  std::string bytes;
  Shown shown;  // what the terminal shows once it has taken the bytes
};

Painting Paint(const Shown& shown, const Cells& wanted, const Terminal& terminal);
// Paint in place, for a terminal painted on every change: the bytes go
// into `bytes` (replacing what it held, its capacity kept for the next
// painting). When `shown` matched `wanted` at its change count `since`, only
// the cells changed after it are looked at. Without `since` every cell is.
void PaintOver(std::string& bytes, Shown& shown, const Cells& wanted, const Terminal& terminal,
               std::optional<std::uint64_t> since = std::nullopt);
// Bytes that hand the terminal back: colours reset, the cursor on the line
// below the console's cursor, or below the last row in use when the screen
// has more under its cursor.
std::string Leave(const Cells& cells, const Terminal& terminal);

// How a code page 437 byte looks on a terminal without UTF-8: a printable
// ASCII character, never '?' for a byte that is not one.
char AsciiLookAlike(std::uint8_t ch);

}  // namespace console
