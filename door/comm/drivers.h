// The calls every driver mode makes on the caller's line, each mode's policy
// doing its part.
#pragma once

#include "door/door.h"

namespace door {

// The door's own serial driver opens the line (closing it first when open).
void OpenPorts(Door& door);
// The door's own serial driver gives the line up, DTR kept up; a FOSSIL
// keeps it.
void ClosePorts(Door& door);
void PurgeBuffers(Door& door);

}  // namespace door
