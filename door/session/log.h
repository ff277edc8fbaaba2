// The node's activity log of 80-byte records.
#pragma once

#include <string>

#include "door/door.h"

namespace door {

void WriteLog(Door& door, const std::string& text);
// Shows a notice that the log cannot be written which was found before the
// local screen was set up, where the cursor stands.
void ShowHeldLogTrouble(Door& door);

}  // namespace door
