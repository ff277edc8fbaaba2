// Boxes with a shadow, filled areas, and the start-up banner on the local
// screen.
#include "door/screen/boxes.h"

#include <algorithm>
#include <string>

#include "door/comm/output.h"
#include "door/numbers.h"
#include "door/screen/ansi.h"

namespace door {
namespace {

// Repeats of a count that may come out negative for tiny widths.
std::string Run(int count, char ch) {
  return std::string(std::max(count, 0), ch);
}

constexpr char kTopLeft = '\xDA', kHorizontal = '\xC4', kTopRight = '\xBF';
constexpr char kVertical = '\xB3', kBottomLeft = '\xC0', kBottomRight = '\xD9';

// One line of a box: its two ends and what runs between them.
std::string BoxLine(char left, char fill, char right, int inner) {
  std::string line(1, left);
  line += Run(inner, fill);
  line += right;
  return line;
}

// What the banner says besides the name and version.
const std::string kNoticeLine1 = "Split-screen sysop chat door";
const std::string kNoticeLine2 = "for bulletin-board systems";

}  // namespace

void DrawBox(Door& door, std::int16_t row, std::int16_t col, std::int16_t width,
             std::int16_t height, std::int16_t back) {
  if (door.session.Graphics == 0) {
    SendText(door, " ", 2);
    return;
  }
  AnsiLocate(door, row, col);
  for (int i = 0; i <= height; ++i) {
    AnsiColor(door, AttrNormal, AttrNormal, White, back);
    AnsiLocate(door, I16(row + i), col);
    std::string line;
    if (i == 0) {
      line = BoxLine(kTopLeft, kHorizontal, kTopRight, width - 2);
    } else if (i < height) {
      line = BoxLine(kVertical, ' ', kVertical, width - 2);
    } else {
      line = BoxLine(kBottomLeft, kHorizontal, kBottomRight, width - 2);
    }
    SendText(door, line, 0);
    if (i > 0) {
      // Right-hand shadow, straight after the line just sent.
      AnsiColor(door, AttrNormal, AttrNormal, Black, Black);
      SendText(door, "  ", 0);
    }
  }
  AnsiColor(door, AttrNormal, AttrNormal, Black, Black);
  AnsiLocate(door, I16(row + height + 1), I16(col + 1));
  SendText(door, Run(width + 1, ' '), 0);
  // Text written next into the box is white on the box colour.
  AnsiColor(door, AttrNormal, AttrNormal, White, back);
}

void FillArea(Door& door, std::int16_t row, std::int16_t col, std::int16_t width,
              std::int16_t height, std::int16_t back) {
  if (door.session.Graphics < 0) return;
  if (door.session.Graphics == 0) {
    SendText(door, " ", 2);
    return;
  }
  for (int i = 0; i <= height + 1; ++i) {
    AnsiColor(door, AttrNormal, AttrNormal, White, back);
    AnsiLocate(door, I16(row + i), col);
    SendText(door, Run(width + 3, ' '), 0);
    AnsiColor(door, AttrNormal, AttrNormal, Black, Black);
  }
}

void ShowBanner(Door& door) {
  LocalOnly(door, [&] {
    AnsiColor(door, AttrNormal, AttrNormal, White, White);
    LocalText(door, ClearScreenSeq, 0);
    AnsiColor(door, AttrNormal, AttrBold, White, Blue);
    if (door.variant.bannerBottomBars) {
      // Program B's caller panel sits on these two rows.
      AnsiLocate(door, 25, 1);
      LocalText(door, Run(80, ' '), 0);
      AnsiLocate(door, 24, 1);
      LocalText(door, Run(80, ' '), 0);
    }
    const auto boxCol = static_cast<std::int16_t>(door.variant.bannerBoxCol);
    const auto textCol = static_cast<std::int16_t>(door.variant.bannerTextCol);
    DrawBox(door, 1, boxCol, 41, 4, Blue);
    AnsiColor(door, AttrNormal, AttrBold, White, Blue);
    AnsiLocate(door, 2, textCol);
    LocalText(door, door.session.ProgramName + " Version " + door.session.ProgramVersion, 1);
    AnsiLocate(door, 3, textCol);
    LocalText(door, kNoticeLine1, 1);
    AnsiLocate(door, 4, textCol);
    LocalText(door, kNoticeLine2, 1);
  });
}

}  // namespace door
