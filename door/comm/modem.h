// Carrier detect and hang-up.
#pragma once

#include "door/door.h"

namespace door {

void CarrierCheck(Door& door);
void HangUp(Door& door);

}  // namespace door
