// Timed waits and the checks every pass of a wait makes: the carrier, a stop
// asked for by the system and the inactivity limit, each raising the Ending
// it finds.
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

// Raises the carrier's loss, a stop or the idle limit, in that order.
void IdleCheck(Door& door, const WaitStart& start);

// Waits whole seconds on the monotonic clock, idling between passes.
void WaitSeconds(Door& door, double seconds);

}  // namespace door
