// The two chat windows' records and the macro table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace door {

constexpr std::int16_t SysopWindow = 0;
constexpr std::int16_t CallerWindow = 1;

struct ChatWindow {
  std::int16_t CursorRow = 0;
  std::int16_t CursorCol = 1;
  std::string WindowColour;
  std::int16_t TopRow = 0;
  std::int16_t BottomRow = 0;
  std::string LineText;
  std::string WordText;
  std::string CurrentKey;
  std::array<std::string, 25> LineBuffer{};
};

constexpr int MaxMacros = 49;

struct MacroEntry {
  std::string MacroName;
  std::string MacroText;
};

struct MacroTable {
  std::vector<MacroEntry> entries;  // at most MaxMacros
};

}  // namespace door
