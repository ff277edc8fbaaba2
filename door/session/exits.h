// The door's one way out: every Ending is caught at the top of the program
// (RunDoor), logged as its reason asks and followed by the farewell.
#pragma once

#include <functional>

#include "door/door.h"
#include "door/ending.h"

namespace door {

// Runs a program's steps; whatever Ending they raise, or the chat's Esc when
// they finish, ends the run through EndRun.
[[noreturn]] void RunDoor(Door& door, const std::function<void()>& steps);

// What the ending's reason asks (its chat record, its log line, the End key's
// hang-up, a refusal's screen), then the farewell to both sides, the driver
// released and the ports closed. Ends the process.
[[noreturn]] void EndRun(Door& door, const Ending& ending);

// The FOSSIL's driver released, the local colours reset, the caller's side off.
void FossilDeinit(Door& door);

}  // namespace door
