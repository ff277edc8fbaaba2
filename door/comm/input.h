// Input from the sysop's keyboard and the caller's line.
#pragma once

#include <string>

#include "door/door.h"

namespace door {

// Waits for a key from either side. KeySource says where it came from
// (1 local, 2 caller, 3 a sysop command was handled and the key is empty);
// program B sets it too, so the chat can route the key.
void GetKey(Door& door, std::string& key);
void GetRemoteChar(Door& door, std::string& text);
void PeekRemote(Door& door, int& status);

}  // namespace door
