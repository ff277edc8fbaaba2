// The caller's screen size, asked of the terminal before the chat.
#pragma once

#include <cstdint>

#include "door/door.h"

namespace door {

void DetectTerminal(Door& door);
void ReadCursorReport(Door& door, std::int16_t& rows, std::int16_t& cols);

}  // namespace door
