// ANSI colour and cursor sequences, sent to both sides; plain-text callers
// get no colours and a line end for each position.
#include "door/screen/ansi.h"

#include <array>
#include <charconv>
#include <string_view>

#include "door/comm/output.h"
#include "door/numbers.h"

namespace door {
namespace {

// A cursor position's sequence in a buffer of its own: the door sends one
// for nearly every key, and building it needs no string.
class Locate {
 public:
  Locate(std::int16_t row, std::int16_t col) {
    char* at = text_.data();
    char* const end = text_.data() + text_.size();
    *at++ = '\x1b';
    *at++ = '[';
    at = std::to_chars(at, end, row).ptr;
    *at++ = ';';
    at = std::to_chars(at, end, col).ptr;
    *at++ = 'H';
    size_ = static_cast<std::size_t>(at - text_.data());
  }
  std::string_view Text() const { return {text_.data(), size_}; }

 private:
  // ESC [ row ; col H, each number at most "-32768".
  std::array<char, 2 + 6 + 1 + 6 + 1> text_{};
  std::size_t size_ = 0;
};

}  // namespace

std::string ColorSequence(std::int16_t attrA, std::int16_t attrB, std::int16_t fore,
                          std::int16_t back) {
  // The sums are not limited to the colour range: a foreground of 9 gives 39.
  return CsiPrefix + FormatNumber(attrA) + ";" + FormatNumber(attrB) + ";" +
         FormatNumber(30L + fore) + ";" + FormatNumber(40L + back) + "m";
}

std::string LocateSequence(std::int16_t row, std::int16_t col) {
  return std::string(Locate(row, col).Text());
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
  SendText(door, Locate(row, col).Text(), 0);
}

}  // namespace door
