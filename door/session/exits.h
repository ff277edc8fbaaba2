// Timed waits, the inactivity test and every way out of the door.
#pragma once

#include "door/door.h"

namespace door {

constexpr int IdleLimit = 180;

// A wait for a key began at this moment. Keeps the clock reading rounded down
// (as the design counts) and the monotonic time, so the limit holds across
// midnight and a clock change.
struct WaitStart {
  double wholeSeconds = 0;  // seconds since midnight, rounded down
  double fraction = 0;      // what rounding down took off
  double monotonic = 0;
};
WaitStart BeginWait(Door& door);
// The monotonic time past which IdleCheck ends the run.
double IdleDeadline(const WaitStart& start);

void IdleCheck(Door& door, const WaitStart& start);
[[noreturn]] void AsleepExit(Door& door);
[[noreturn]] void CarrierLost(Door& door);
// The system asked the door to stop (SIGTERM, SIGINT).
[[noreturn]] void StopExit(Door& door);
[[noreturn]] void ExitDoor(Door& door);

// Waits whole seconds on the monotonic clock, idling between passes.
void WaitSeconds(Door& door, double seconds);

}  // namespace door
