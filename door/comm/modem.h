// Carrier detect and hang-up.
#pragma once

#include "door/door.h"

namespace door {

void CarrierCheck(Door& door);
void HangUp(Door& door);
// False when the caller is on a line that HangUp cannot drop (standard input
// and output, pumped by the BBS): the caller stays with the BBS. True in
// local mode, where HangUp has no caller to reach and does nothing.
bool HangUpReachesTheCaller(Door& door);

}  // namespace door
