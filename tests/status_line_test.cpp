// The sysop's status line on row 25 of the local screen.
#include "door/session/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/chat/chat_screen.h"
#include "platform/sim/machine.h"
#include "tests/door_rig.h"

namespace {

using door_test::Drive;
using Rig = door_test::DoorRig;

std::string Blanks(int n) {
  // The parentheses pick the count-and-character constructor. n must not be negative: the cast
  // would turn it into a huge size.
  return std::string(static_cast<std::size_t>(n), ' ');
}

// The padding is 64 - n, where n counts the node text, level, name and city but not the two blanks
// that part the last three. In the first case n = 8 + 3 + 8 + 15 = 34, so 30 blanks follow the
// node and the facts end at 8 + 30 + 28 = 66. A negative level has its sign where a positive one
// has a leading blank.
TEST(StatusLine, FactsEndInColumn66AndLongOnesAreCut) {
  struct Case {
    const char* name;
    std::string node;
    std::int16_t level;
    std::string user, city;
    std::string line;  // all 71 characters
  };
  const std::string name30 = "BARTHOLOMEW MONTGOMERY-SMYTHE ";  // 30
  const std::string city30 = "SOUTH SAN FRANCISCO, CALIFORN.";  // 30
  const std::vector<Case> cases = {
      {"Example", "1", 10, "JOHN DOE", "SPRINGFIELD, IL",
       "Node 1  " + Blanks(30) + " 10 JOHN DOE SPRINGFIELD, IL" + Blanks(5)},
      {"NegativeLevel", "2", -5, "AL", "RENO",
       "Node 2  " + Blanks(64 - 16) + "-5 AL RENO" + Blanks(5)},
      // n = 8 + 3 + 30 + 23 = 64: no padding, still exactly 66.
      {"NoRoomLeft", "1", 10, name30, "SOUTH SAN FRANCISCO, CA",
       "Node 1   10 " + name30 + " SOUTH SAN FRANCISCO, CA" + Blanks(5)},
      // n = 71: cut after 66 characters before the five blanks.
      {"TooLong", "1", 10, name30, city30,
       ("Node 1   10 " + name30 + " " + city30).substr(0, 66) + Blanks(5)},
      {"LongNode", "12345", 255, "X", "Y",
       "Node 12345  " + Blanks(64 - 18) + " 255 X Y" + Blanks(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the table itself, so a miscounted row of blanks fails here and not as a fault of the
    // door.
    ASSERT_EQ(c.line.size(), 71u);
    Rig r;
    door::Door& d = r.MakeDoor(Drive::Local);
    d.session.NodeNumber = c.node;
    d.session.SecurityLevel = c.level;
    d.session.UserName = c.user;
    d.session.UserCity = c.city;
    d.session.StatusColour = "";
    r.Run([&] { door::StatusLine(d); });
    // No colour before the chat sets one: the line takes the current colour.
    EXPECT_EQ(sim::Escaped(r.machine.LocalBytes()), sim::Escaped(c.line));
    EXPECT_EQ(r.machine.LocalScreen().Text(25, 1, 71), c.line);
  }
}

TEST(StatusLine, DrawnInStatusColourOnTheLocalScreenOnlyAndTheCursorPutBack) {
  for (const Drive drive : {Drive::Fossil, Drive::Serial, Drive::Local}) {
    SCOPED_TRACE(door_test::DriveName(drive));
    Rig r;
    if (drive != Drive::Local) r.AttachCaller(1);
    door::Door& d = r.OpenDoor(drive);
    d.session.UserCity = "SPRINGFIELD, IL";
    d.session.SecurityLevel = 10;
    d.session.StatusColour = "\x1b[;1;37;44m";
    // A place away from row 25 and from the corner, so a cursor left behind by the drawing or sent
    // home would show.
    r.machine.LocalScreen().SetCursor(7, 12);
    const std::size_t remoteBefore = r.machine.RemoteBytes().size();
    r.Run([&] { door::StatusLine(d); });

    EXPECT_EQ(r.machine.RemoteBytes().size(), remoteBefore);
    const sim::Screen& local = r.machine.LocalScreen();
    // The expected text stops at column 66: Row leaves out the five blanks at the end, which the
    // colour checks below cover.
    EXPECT_EQ(local.Row(25), "Node 1  " + Blanks(30) + " 10 JOHN DOE SPRINGFIELD, IL");
    // First column, last column of the facts and last of the five blanks. With column 72 still on
    // background 0, the colour covers exactly the 71 characters written.
    for (const int col : {1, 66, 71}) {
      EXPECT_EQ(local.At(25, col).bg, 4) << "column " << col;
      EXPECT_TRUE(local.At(25, col).bold);
    }
    EXPECT_EQ(local.At(25, 72).bg, 0);
    EXPECT_EQ(local.CursorRow(), 7);
    EXPECT_EQ(local.CursorCol(), 12);
  }
}

// Program B's chat screen draws the same line: with the location, in its
// frame colour.
TEST(StatusLine, ProgramBChatScreenShowsTheLocationInItsColour) {
  Rig r;
  r.AttachCaller(1);
  door::Door& d = r.OpenDoor(Drive::Serial, 1, /*programB=*/true);
  d.session.UserCity = "SPRINGFIELD, IL";
  d.session.SecurityLevel = 10;
  r.Run([&] { door::BeginChat(d); });
  const sim::Screen& local = r.machine.LocalScreen();
  EXPECT_EQ(local.Row(25), "Node 1  " + Blanks(30) + " 10 JOHN DOE SPRINGFIELD, IL")
      << local.Dump();
  // The test never sets StatusColour itself; BeginChat has to take it over from FrameColour before
  // it draws the line.
  EXPECT_EQ(d.session.StatusColour, d.FrameColour);
  const std::string& bytes = r.machine.LocalBytes();
  // The colour must stand directly before the text in the byte stream, which shows that this line
  // was drawn in it and not merely that the colour was used somewhere.
  EXPECT_NE(bytes.find(d.FrameColour + "Node 1  "), std::string::npos) << sim::Escaped(bytes);
}

}  // namespace
