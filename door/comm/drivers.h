// The driver modes at start-up, the channels, and the FOSSIL housekeeping.
#pragma once

#include "door/door.h"

namespace door {

void CommInit(Door& door);
void OpenPorts(Door& door);
void ClosePorts(Door& door);  // closes every channel, DTR kept up
void PurgeBuffers(Door& door);
void FossilDeinit(Door& door);
// The device text of the serial channel, e.g. COM1:2400,N,8,1,CD,CS,DS,DT.
std::string DeviceText(const Door& door);

}  // namespace door
