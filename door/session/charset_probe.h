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

struct ProbeAnswer {
  bool complete = false;  // both reports are there
  bool utf8 = false;      // the cursor moved one column
  std::size_t start = 0;  // the first report's ESC
  std::size_t end = 0;    // one past the second report's "R"
};
// The probe's two reports in `reply` at or after `from`: ESC "[" row ";"
// column "R" each, whatever the caller typed around them.
ProbeAnswer FindProbeAnswer(const std::string& reply, std::size_t from);

// Tells the machine what the caller's terminal reads and logs it; without an
// answer the terminal is served code page 437.
void TakeProbeOutcome(Door& door, const ProbeAnswer& answer);

}  // namespace door
