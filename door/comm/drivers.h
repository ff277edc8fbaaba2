// The serial channel of the door's own driver and the FOSSIL's purge.
#pragma once

#include "door/door.h"

namespace door {

void OpenPorts(Door& door);
void ClosePorts(Door& door);  // closes every channel, DTR kept up
void PurgeBuffers(Door& door);
// The device text of the serial channel, e.g. COM1:2400,N,8,1,CD,CS,DS,DT.
std::string DeviceText(const Door& door);

}  // namespace door
