// Timed waits and the inactivity limit.
#include "door/comm/waits.h"

#include "door/comm/modem.h"
#include "door/ending.h"
#include "platform/rounding.h"

namespace door {
namespace {

// Clock readings this close to the limit count as at it, not past it: the
// sums of readings carry rounding noise far below any clock's resolution.
constexpr double kClockNoise = 1e-6;

}  // namespace

WaitStart BeginWait(Door& door) {
  WaitStart start;
  const double now = door.machine.clock.SecondsSinceMidnight();
  start.wholeSeconds = platform::RoundDown(now);
  start.fraction = now - start.wholeSeconds;
  start.monotonic = door.machine.clock.Elapsed();
  return start;
}

// The limit counts from the whole second the wait began in, so a wait that
// began at 1000.4 ends past 1180.0; it is measured on the monotonic clock so
// midnight neither stops nor shortens it.
double IdleDeadline(const WaitStart& start) {
  return start.monotonic + IdleLimit - start.fraction;
}

void IdleCheck(Door& door, const WaitStart& start) {
  CarrierCheck(door);
  // The system asked the door to stop (SIGTERM, SIGINT): leave the usual way.
  if (door.machine.process.StopRequested()) throw Ending(Ending::Why::Stopped);
  // Nobody typed while output waited for a caller who took little or nothing.
  if (door.asleepWhileSending) throw Ending(Ending::Why::Idle);
  if (door.machine.clock.Elapsed() > IdleDeadline(start) + kClockNoise) {
    throw Ending(Ending::Why::Idle);
  }
}

void WaitSeconds(Door& door, double seconds) {
  platform::Clock& clock = door.machine.clock;
  const double end = clock.Elapsed() + seconds;
  // A stop asked for by the system cuts the wait short; the door is then on
  // its way out, or the next key wait raises the stop.
  while (clock.Elapsed() < end && !door.machine.process.StopRequested()) clock.Idle(end);
}

}  // namespace door
