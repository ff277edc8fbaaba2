// The calls every driver mode makes on the caller's line, each mode's policy
// doing its part.
#include "door/comm/drivers.h"

#include "door/comm/output.h"
#include "door/comm/serial_mode.h"

namespace door {

void ClosePorts(Door& door) {
  // A FOSSIL keeps its port until the door ends.
  if (Mode(door) != DriverMode::Fossil) SerialClose(door);
}

void OpenPorts(Door& door) {
  SerialOpen(door);
}

void PurgeBuffers(Door& door) {
  // Only a FOSSIL's buffers are purged; the door's own driver keeps what came.
  if (Mode(door) == DriverMode::Fossil) door.machine.line.Purge();
}

}  // namespace door
