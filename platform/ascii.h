// The ASCII case rule DOS applies to names and commands: only a to z change;
// every other byte, code page 437 letters included, stays as it is. Shared by
// the door and both machines, whatever the locale says.
#pragma once

#include <string>

namespace platform {

inline std::string AsciiUpper(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

}  // namespace platform
