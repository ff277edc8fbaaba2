// Ending a window's row, and scrolling a full window without the terminal.
#pragma once

#include "door/door.h"

namespace door {

void WindowNewLine(Door& door);

}  // namespace door
