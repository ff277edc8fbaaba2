// Output to the caller and the local screen, one character at a time; the
// caller's byte always goes before the local one.
#pragma once

#include <string_view>

#include "door/door.h"

namespace door {

// The driver mode the Session's fields name: FOSSIL with a caller on the
// line, local mode, or the door's own serial driver.
DriverMode ModeOf(const Session& s);
// Keeps ModeOf(door.session) as the door's mode; called where the line's
// set-up changes those fields (the drop file, the FOSSIL's fallback).
void ChooseMode(Door& door);
inline DriverMode Mode(const Door& door) {
  return door.mode;
}
// Serial mode with the door's own driver's line open: only then is there a
// serial line to read and hang up (speed 0 or a COM above 4 open none).
inline bool SerialLine(const Door& door) {
  return door.mode == DriverMode::Serial && door.lineOpen;
}

void SendChar(Door& door, char ch);
void LocalChar(Door& door, char ch);
void SendText(Door& door, std::string_view text, int lineEnds);
void SendLine(Door& door, std::string_view text);
void LocalText(Door& door, std::string_view text, int lineEnds);
void RemoteText(Door& door, std::string_view text);
// Plain console printing, before the channels are set up.
void ConsolePrint(Door& door, std::string_view text);

// Runs `stretch` with RemoteOn at 0 and gives RemoteOn back its old value.
template <typename F>
void LocalOnly(Door& door, F&& stretch) {
  const auto saved = door.session.RemoteOn;
  door.session.RemoteOn = 0;
  stretch();
  door.session.RemoteOn = saved;
}

}  // namespace door
