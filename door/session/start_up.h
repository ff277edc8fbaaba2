// The driver mode at start-up and the screen the sysop sees first.
#pragma once

#include "door/door.h"

namespace door {

// FOSSIL mode when the drop file asks for it and a FOSSIL answers, else the
// door's own driver; then the banner and the program's start-up panel.
void CommInit(Door& door);

}  // namespace door
