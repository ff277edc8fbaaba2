// Carrier detect and hang-up, as each driver mode does them.
#include "door/comm/modem.h"

#include "door/comm/fossil_mode.h"
#include "door/comm/output.h"
#include "door/comm/serial_mode.h"
#include "door/ending.h"

namespace door {

void CarrierCheck(Door& door) {
  Session& s = door.session;
  if (Mode(door) != DriverMode::Fossil && !SerialLine(door)) return;
  if (door.machine.line.Carrier()) {
    s.RemoteOn = 1;
  } else if (s.RemoteOn != 0) {
    // RemoteOn stays up, so the farewell still goes to a FOSSIL.
    throw Ending(Ending::Why::CarrierLost);
  }
}

void HangUp(Door& door) {
  if (Mode(door) == DriverMode::Fossil) {
    FossilHangUp(door);
  } else if (SerialLine(door)) {
    SerialHangUp(door);
  }
}

bool HangUpReachesTheCaller(Door& door) {
  if (Mode(door) != DriverMode::Fossil && !SerialLine(door)) return true;
  return door.machine.line.CanHangUp();
}

}  // namespace door
