// ANSI colour and cursor sequences, sent to both sides; plain-text callers
// get no colours and a line end for each position.
#include "door/screen/ansi.h"

#include "door/comm/output.h"
#include "door/session/numbers.h"

namespace door {

std::string ColorSequence(std::int16_t attrA, std::int16_t attrB, std::int16_t fore,
                          std::int16_t back) {
  // The sums are not limited to the colour range: a foreground of 9 gives 39.
  return CsiPrefix + FormatNumber(attrA) + ";" + FormatNumber(attrB) + ";" +
         FormatNumber(30L + fore) + ";" + FormatNumber(40L + back) + "m";
}

std::string LocateSequence(std::int16_t row, std::int16_t col) {
  return CsiPrefix + FormatNumber(row) + ";" + FormatNumber(col) + "H";
}

void AnsiColor(Door& door, std::int16_t attrA, std::int16_t attrB, std::int16_t fore,
               std::int16_t back) {
  if (door.session.Graphics == 0) return;
  SendText(door, ColorSequence(attrA, attrB, fore, back), 0);
}

void AnsiLocate(Door& door, std::int16_t row, std::int16_t col) {
  if (door.session.Graphics == 0) {
    SendLine(door, "");
    return;
  }
  SendText(door, LocateSequence(row, col), 0);
}

}  // namespace door
