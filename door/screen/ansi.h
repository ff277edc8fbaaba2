// ANSI sequences: the start-up constants, colours and cursor positioning.
#pragma once

#include <cstdint>
#include <string>

#include "door/door.h"

namespace door {

inline const std::string EscChar = "\x1b";
inline const std::string CsiPrefix = "\x1b[";
inline const std::string ClearScreenSeq = "\x1b[2J";

constexpr std::int16_t Black = 0, Red = 1, Green = 2, Yellow = 3, Blue = 4, Magenta = 5, Cyan = 6,
                       White = 7;
constexpr std::int16_t AttrNormal = 0, AttrBold = 1, AttrBlink = 5;

// The sequences as text, for callers that send them one side only.
std::string ColorSequence(std::int16_t attrA, std::int16_t attrB, std::int16_t fore,
                          std::int16_t back);
std::string LocateSequence(std::int16_t row, std::int16_t col);

void AnsiColor(Door& door, std::int16_t attrA, std::int16_t attrB, std::int16_t fore,
               std::int16_t back);
void AnsiLocate(Door& door, std::int16_t row, std::int16_t col);

}  // namespace door
