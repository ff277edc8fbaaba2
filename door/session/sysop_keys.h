// The sysop's command keys, the status line and the DOS shell (program A).
#pragma once

#include <string>

#include "door/door.h"

namespace door {

void SysopKeys(Door& door);
void ShellToDos(Door& door, const std::string& command);
void StatusLine(Door& door);

}  // namespace door
