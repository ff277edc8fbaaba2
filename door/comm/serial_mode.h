// The door's own serial driver on the caller's line: what it shows and does
// differently from FOSSIL mode (the speed and framing from the drop file, its
// open failure, its reads, its two DTR toggles to hang up, the port given up
// while the shell runs).
#pragma once

#include <cstddef>
#include <string>

#include "door/door.h"

namespace door {

// The device as the sysop is told of it: COM1:2400,N,8,1,CD,CS,DS,DT.
std::string DeviceText(const Door& door);
// The speed and framing the drop file gives, as the driver can set them;
// false with the reason for a speed not in its table or a parameter it
// cannot set.
bool SerialSettings(const Door& door, platform::LineSettings& settings, std::string& error);
// Opens the line, or raises the Ending that tells the sysop and the log why.
// A speed of 0 or a COM above 4 opens nothing.
void SerialOpen(Door& door);
// What waits to go has left; DTR stays raised so the modem keeps the call,
// RTS drops.
void SerialClose(Door& door);
// What has arrived, up to `most` bytes; RxStatus 0 after a read.
std::string SerialTake(Door& door, std::size_t most);
// DTR dropped for two seconds and raised again, twice.
void SerialHangUp(Door& door);

}  // namespace door
