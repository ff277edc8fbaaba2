// The node's activity log of 80-byte records.
#pragma once

#include <cstddef>
#include <string>

#include "door/door.h"

namespace door {

// A record's text: what is longer is cut here.
constexpr std::size_t kLogTextWidth = 78;

void WriteLog(Door& door, const std::string& text);
// Shows a notice that the log cannot be written which was found before the
// local screen was set up, where the cursor stands.
void ShowHeldLogTrouble(Door& door);

}  // namespace door
