// FOSSIL mode on the caller's line: what it does differently from the door's
// own serial driver (the line taken as the BBS set it up, one-byte reads,
// its hang-up). What the sysop and the log are told of it is start-up's
// (door/session/start_up.cpp).
#pragma once

#include <string>

#include "door/door.h"

namespace door {

// The FOSSIL takes the line; false when the machine refuses (no FOSSIL, no
// such port).
bool FossilOpen(Door& door);
// What waits to go has left, and the FOSSIL lets the line go.
void FossilRelease(Door& door);
// One byte when one waits; RxStatus is the read-ahead before it.
std::string FossilTake(Door& door);
// Waits for the FOSSIL to send what it holds (a local key cuts it short),
// drops DTR, gives the modem time and shows its reply.
void FossilHangUp(Door& door);
// The modem's reply after a hang-up, on the sysop's screen.
void ReadModemReply(Door& door);

}  // namespace door
