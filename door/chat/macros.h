// Abbreviation macros (program A): MACROS.DEF and expansion at a word's end.
#pragma once

#include <string>

#include "door/door.h"

namespace door {

// Reads a table from the text of a macro file (at most MaxMacros entries).
MacroTable ParseMacros(const std::string& fileBytes);
void LoadMacros(Door& door);
void ExpandMacro(Door& door);

}  // namespace door
