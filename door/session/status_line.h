// The status line on the last row of the local screen (program A).
#pragma once

#include <string>

#include "door/door.h"

namespace door {

// Draws it and puts the local cursor back where it was.
void StatusLine(Door& door);

// A line for the sysop alone on the status line's row, until the status
// line is drawn again; the cursor stays where the chat has it.
void SysopNotice(Door& door, const std::string& text);

}  // namespace door
