// The split-screen chat loop: one key at a time into its side's window.
#pragma once

#include "door/door.h"

namespace door {

void ChatLoop(Door& door);
// One key into the current window (Backspace, Tab, Enter or ordinary key).
void HandleKey(Door& door, const std::string& key);
void TrackWord(Door& door);
void EraseCell(Door& door);

}  // namespace door
