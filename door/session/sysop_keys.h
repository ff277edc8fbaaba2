// The sysop's command keys and the DOS shell (program A).
#pragma once

#include <string>

#include "door/door.h"

namespace door {

void SysopKeys(Door& door);
void ShellToDos(Door& door, const std::string& command);

}  // namespace door
