// Configuration file and drop file: fills the Session record at start-up.
#pragma once

#include <string>

#include "door/door.h"

namespace door {

// The node's file name for an extension (".CFG", ".LOG").
std::string NodeFileName(const Door& door, const std::string& extension);
// CommandLine and NodeNumber from the command tail, as the variant says.
void SetCommandLine(Door& door, const std::string& tail);
// The node a command tail names: the number at its start, or with
// `nodeIsWholeTail` the whole tail in upper case. The machine names the
// node's attach socket by it too.
std::string NodeNumberOf(const std::string& tail, bool nodeIsWholeTail);
void ReadConfigAndDropFile(Door& door);

}  // namespace door
