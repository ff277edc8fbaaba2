// The node's activity log of 80-byte records.
#pragma once

#include <string>

#include "door/door.h"

namespace door {

void WriteLog(Door& door, const std::string& text);

}  // namespace door
