// The caller's screen size, asked of the terminal before the chat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door.h"
#include "door/session/charset_probe.h"

namespace door {

// How long the door waits for the terminal's answer to the size query.
constexpr double ReplySeconds = 2.0;

// Where a cursor position report ESC "[" rows ";" cols "R" lies in a reply.
struct CursorReport {
  bool found = false;     // an ESC "[" is there
  bool complete = false;  // and a ";" and an "R" follow it
  std::size_t start = 0;  // the ESC
  std::size_t semicolon = 0;
  std::size_t end = 0;  // one past the "R"
};
CursorReport FindCursorReport(const std::string& reply);

void DetectTerminal(Door& door);
// Gathers the terminal's answer for up to ReplySeconds; sets rows and cols only
// from a complete report. With `probe`, the charset probe's answer after it
// is gathered too and set there. What the caller typed meanwhile goes to
// door.heldCallerInput; local keys stay in the keyboard.
void ReadCursorReport(Door& door, std::int16_t& rows, std::int16_t& cols,
                      ProbeAnswer* probe = nullptr);

}  // namespace door
