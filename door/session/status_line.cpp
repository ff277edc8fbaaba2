// The status line on the last row of the local screen: the node, the
// caller's security level, name and city, for the sysop only.
#include "door/session/status_line.h"

#include <cstddef>
#include <string>

#include "door/comm/output.h"
#include "door/numbers.h"

namespace door {
namespace {

constexpr std::size_t kStatusShown = 66;  // the status line's facts
constexpr std::size_t kStatusTail = 5;    // blanks after them
constexpr std::size_t kStatusFill = 64;
constexpr int kStatusRow = 25;
// A notice stops short of the row's last column: a character there would
// scroll the local screen.
constexpr std::size_t kNoticeWidth = 79;

}  // namespace

void StatusLine(Door& door) {
  const Session& s = door.session;
  platform::LocalScreen& screen = door.machine.screen;
  int row = 1, col = 1;
  screen.GetCursor(row, col);

  const std::string head = "Node " + s.NodeNumber + "  ";
  const std::string level = FormatDisplay(s.SecurityLevel);
  const std::size_t n = s.UserCity.size() + s.UserName.size() + head.size() + level.size();
  const std::size_t pad = n < kStatusFill ? kStatusFill - n : 0;
  std::string line = head + std::string(pad, ' ') + level + " " + s.UserName + " " + s.UserCity;
  if (line.size() > kStatusShown) line.resize(kStatusShown);
  line += std::string(kStatusTail, ' ');

  screen.SetCursor(kStatusRow, 1);
  LocalText(door, s.StatusColour + line, 0);
  screen.SetCursor(row, col);
}

void SysopNotice(Door& door, const std::string& text) {
  platform::LocalScreen& screen = door.machine.screen;
  int row = 1, col = 1;
  screen.GetCursor(row, col);
  std::string line = text.substr(0, kNoticeWidth);
  line.resize(kNoticeWidth, ' ');
  screen.SetCursor(kStatusRow, 1);
  LocalText(door, door.session.StatusColour + line, 0);
  screen.SetCursor(row, col);
}

}  // namespace door
