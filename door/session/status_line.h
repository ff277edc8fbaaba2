// The status line on the last row of the local screen (program A).
#pragma once

#include "door/door.h"

namespace door {

// Draws it and puts the local cursor back where it was.
void StatusLine(Door& door);

}  // namespace door
