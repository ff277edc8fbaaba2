// Whether the caller's terminal reads UTF-8, asked with two cursor position
// reports around two code page 437 characters whose bytes a UTF-8 terminal
// reads as one character: the cursor moves two columns or one.
#pragma once

#include <cstddef>
#include <string>

#include "door/door.h"

namespace door {

// From column 1: a report, the probe characters, a report, the row cleared
// (after a few bytes that put a UTF-8 terminal's reading back in step).
extern const std::string CharsetProbe;
// The same, then the caller's width asked in the same round trip: the
// cursor pushed right along the cleared row, a third report, back to
// column 1. For a door that asks no screen size.
extern const std::string CharsetAndWidthProbe;

struct ProbeAnswer {
  bool complete = false;  // both reports are there
  bool utf8 = false;      // the cursor moved one column
  int cols = 0;           // the width report's column; 0: not asked, or no answer
  std::size_t start = 0;  // the first report's ESC
  std::size_t end = 0;    // one past the last report's "R"
};
// The probe's reports in `reply` at or after `from`: ESC "[" row ";"
// column "R" each, whatever the caller typed around them; with `width`,
// the third one too (on the probe's row, not left of it).
ProbeAnswer FindProbeAnswer(const std::string& reply, std::size_t from, bool width = false);

// Tells the machine what the caller's terminal reads and logs it; without an
// answer the terminal is served code page 437.
void TakeProbeOutcome(Door& door, const ProbeAnswer& answer);

}  // namespace door
