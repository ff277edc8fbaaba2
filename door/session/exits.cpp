// Timed waits, the inactivity limit, and the door's one way out.
#include "door/session/exits.h"

#include <cmath>

#include "door/chat/chat_record.h"
#include "door/comm/drivers.h"
#include "door/comm/modem.h"
#include "door/comm/output.h"
#include "door/session/log.h"

namespace door {
namespace {

// Clock readings this close to the limit count as at it, not past it: the
// sums of readings carry rounding noise far below any clock's resolution.
constexpr double kClockNoise = 1e-6;

}  // namespace

WaitStart BeginWait(Door& door) {
  WaitStart start;
  const double now = door.machine.clock.SecondsSinceMidnight();
  start.wholeSeconds = std::floor(now);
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
  if (door.machine.process.StopRequested()) StopExit(door);
  if (door.machine.clock.Elapsed() > IdleDeadline(start) + kClockNoise) AsleepExit(door);
}

void AsleepExit(Door& door) {
  RecordChatEnd(door, kEndedByIdleLimit);
  WriteLog(door, "User fell asleep");
  ExitDoor(door);
}

void CarrierLost(Door& door) {
  RecordChatEnd(door, kEndedByCarrierLoss);
  WriteLog(door, "User dropped carrier!");
  ExitDoor(door);
}

void StopExit(Door& door) {
  RecordChatEnd(door, kEndedByStop);
  WriteLog(door, "Stopped by the system!");
  ExitDoor(door);
}

void ExitDoor(Door& door) {
  // Every other way out of a chat in progress (a line lost after the shell).
  RecordChatEnd(door, "the door ended");
  WriteLog(door, door.session.UserName + " Exited Door.");
  // A run that ends before its screen was set up still tells of the log.
  ShowHeldLogTrouble(door);
  SendText(door, " ", 5);
  WaitSeconds(door, 1);
  FossilDeinit(door);
  ClosePorts(door);  // the serial channel closes with DTR up: the BBS keeps the call
  door.machine.process.EndProcess();
  // A virtual call does not carry noreturn for the compiler; a machine whose
  // EndProcess came back still must not let the door run on.
  throw platform::ProcessEnded();
}

void WaitSeconds(Door& door, double seconds) {
  platform::Clock& clock = door.machine.clock;
  const double end = clock.Elapsed() + seconds;
  // A stop asked for by the system cuts the wait short; the door is then on
  // its way out, or the next key wait leaves through ExitDoor.
  while (clock.Elapsed() < end && !door.machine.process.StopRequested()) clock.Idle(end);
}

}  // namespace door
