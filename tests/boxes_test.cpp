// Boxes, filled areas and the start-up banner.
#include "door/screen/boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/screen/ansi.h"
#include "platform/sim/machine.h"
#include "tests/door_rig.h"

namespace {

using Rig = door_test::DoorRig;
using door_test::Drive;

// n must not be negative: the cast would turn -1 into a huge size and the string constructor would
// throw.
std::string Rep(int n, char ch) {
  return std::string(static_cast<std::size_t>(n), ch);
}

// The attribute bytes are spelled out by hand instead of being built with the door's own code, so
// a change in what it sends fails these tests. The leading 0 resets the attributes, 37 is the
// foreground and 41 the background.
const std::string kWhiteOnRed = "\x1b[0;0;37;41m";
const std::string kWhiteOnBlue = "\x1b[0;0;37;44m";
// Black on black serves for the shadow: its cells are blanks, so just the background shows.
const std::string kBlack = "\x1b[0;0;30;40m";

struct Drawn {
  std::string remote, local;
};

// A fresh rig for each call keeps one drawing's bytes apart from the next one's. The results land
// in Drawn's own strings, so they outlive the rig, which is destroyed on return.
Drawn Draw(std::int16_t graphics, const std::function<void(door::Door&)>& draw) {
  Rig r;
  r.AttachCaller(1);
  door::Door& d = r.OpenDoor(Drive::Fossil);
  d.session.Graphics = graphics;
  r.Run([&] { draw(d); });
  return {r.machine.RemoteBytes(), r.machine.LocalBytes()};
}

TEST(Boxes, DrawBoxBytesForEachHeight) {
  struct Case {
    std::int16_t row, col, width, height, back;
    std::string want;
  };
  // A box of height h takes rows row to row + h, with h - 1 middle lines of width - 2 blanks
  // between the sides. The bottom shadow starts one column to the right of the box and is width +
  // 1 blanks long: 5 for width 4, 42 for width 41. The box's colour is set again at the end.
  const std::vector<Case> cases = {
      // Height 0: the top line only, no side shadow, the bottom shadow below it.
      {5, 2, 4, 0, door::Red,
       "\x1b[5;2H" + kWhiteOnRed + "\x1b[5;2H\xDA\xC4\xC4\xBF" + kBlack + "\x1b[6;3H     " +
           kWhiteOnRed},
      // Height 1: top and bottom, the side shadow beside the bottom line only.
      {5, 2, 4, 1, door::Red,
       "\x1b[5;2H" + kWhiteOnRed + "\x1b[5;2H\xDA\xC4\xC4\xBF" + kWhiteOnRed +
           "\x1b[6;2H\xC0\xC4\xC4\xD9" + kBlack + "  " + kBlack + "\x1b[7;3H     " + kWhiteOnRed},
      // The banner's box: three middle lines of 39 blanks, 42 blanks of shadow on row 6.
      {1, 3, 41, 4, door::Blue,
       "\x1b[1;3H" + kWhiteOnBlue + "\x1b[1;3H\xDA" + Rep(39, '\xC4') + "\xBF" +  //
           kWhiteOnBlue + "\x1b[2;3H\xB3" + Rep(39, ' ') + "\xB3" + kBlack + "  " + kWhiteOnBlue +
           "\x1b[3;3H\xB3" + Rep(39, ' ') + "\xB3" + kBlack + "  " + kWhiteOnBlue +
           "\x1b[4;3H\xB3" + Rep(39, ' ') + "\xB3" + kBlack + "  " + kWhiteOnBlue +
           "\x1b[5;3H\xC0" + Rep(39, '\xC4') + "\xD9" + kBlack + "  " + kBlack + "\x1b[6;4H" +
           Rep(42, ' ') + kWhiteOnBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const Drawn got =
        Draw(1, [&](door::Door& d) { door::DrawBox(d, c.row, c.col, c.width, c.height, c.back); });
    EXPECT_EQ(sim::Escaped(got.remote), sim::Escaped(c.want));
    EXPECT_EQ(sim::Escaped(got.local), sim::Escaped(c.want)) << "both sides get the box";
  }
}

TEST(Boxes, FillAreaCoversABoxAndItsShadow) {
  // The fill covers height + 2 rows of width + 3 columns, so height 0 and width 2 give rows 10 and
  // 11 with 5 blanks each. Black is set again after each row.
  const Drawn got = Draw(1, [](door::Door& d) { door::FillArea(d, 10, 1, 2, 0, door::White); });
  const std::string white = "\x1b[0;0;37;47m";
  EXPECT_EQ(sim::Escaped(got.remote),
            sim::Escaped(white + "\x1b[10;1H     " + kBlack + white + "\x1b[11;1H     " + kBlack));

  // On a screen: the loading box of the start-up, then its fill, leaves rows
  // 10 to 14, columns 1 to 36 white and nothing of the frame.
  Rig r;
  r.AttachCaller(1);
  door::Door& d = r.OpenDoor(Drive::Fossil);
  d.session.Graphics = 1;
  r.Run([&] {
    // The box takes rows 10 to 12, and its shadow reaches row 13 and column 35. The fill below
    // ends at row 14 and column 36, one further each way, so no part of the shadow can stay.
    door::DrawBox(d, 10, 1, 33, 2, door::Red);
    door::FillArea(d, 10, 1, 33, 3, door::White);
  });
  const sim::Screen& screen = r.machine.CallerScreen();
  for (int row = 10; row <= 14; ++row) {
    EXPECT_EQ(screen.Text(row, 1, 36), Rep(36, ' ')) << row;
    EXPECT_EQ(screen.At(row, 1).bg, door::White) << row;
    EXPECT_EQ(screen.At(row, 36).bg, door::White) << row;
    // Pins the right edge: the fill is 33 + 3 columns wide, so column 37 is the first one it must
    // leave alone.
    EXPECT_EQ(screen.At(row, 37).bg, door::Black) << row;
  }
}

TEST(Boxes, PlainTextFallbacks) {
  struct Case {
    const char* what;
    std::int16_t graphics;
    std::function<void(door::Door&)> draw;
    std::string want;
  };
  // With Graphics 0 nothing is positioned or coloured, so a box and a fill of different places and
  // sizes give the same blank and two line ends.
  const std::vector<Case> cases = {
      {"DrawBox, Graphics 0", 0, [](door::Door& d) { door::DrawBox(d, 1, 3, 41, 4, door::Blue); },
       " \r\n\r\n"},
      {"FillArea, Graphics 0", 0,
       [](door::Door& d) { door::FillArea(d, 10, 1, 33, 3, door::White); }, " \r\n\r\n"},
      {"FillArea, Graphics negative", -1,
       [](door::Door& d) { door::FillArea(d, 10, 1, 33, 3, door::White); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Drawn got = Draw(c.graphics, c.draw);
    EXPECT_EQ(sim::Escaped(got.remote), sim::Escaped(c.want));
    EXPECT_EQ(sim::Escaped(got.local), sim::Escaped(c.want));
  }
}

TEST(Banner, ShowsNameAndVersionInABoxOnTheLocalScreenOnly) {
  for (const bool programB : {false, true}) {
    SCOPED_TRACE(programB ? "B" : "A");
    Rig r;
    r.AttachCaller(1);
    door::Door& d = r.OpenDoor(programB ? Drive::Serial : Drive::Fossil, 1, programB);
    r.Run([&] { door::ShowBanner(d); });
    EXPECT_EQ(sim::Escaped(r.machine.RemoteBytes()), "") << "nothing reaches the caller";
    EXPECT_EQ(d.session.RemoteOn, 1) << "output to the caller is on again";

    const sim::Screen& local = r.machine.LocalScreen();
    // The checks below count from the box's left column. With width 41 and height 4 the bottom
    // right corner is at row 5, column box + 40, which is 43 for program A.
    const int box = programB ? 1 : 3;
    const int text = box + 1;
    const std::string version = programB ? ".002" : ".114";
    EXPECT_EQ(local.At(1, box).ch, 0xDA) << local.Dump();
    EXPECT_EQ(local.At(5, box + 40).ch, 0xD9);
    EXPECT_EQ(local.Text(2, text, 21), "TALKDOOR Version " + version);
    EXPECT_EQ(local.Text(3, text, 28), "Split-screen sysop chat door");
    EXPECT_EQ(local.Text(4, text, 26), "for bulletin-board systems");
    EXPECT_EQ(local.At(2, text).bg, door::Blue);
    EXPECT_TRUE(local.At(2, text).bold);
    EXPECT_EQ(local.At(6, box + 1).bg, door::Black) << "the shadow";
    EXPECT_EQ(local.At(10, 60).bg, door::White) << "the screen is cleared in white";
    // Program B paints the two bottom rows blue for its caller panel.
    EXPECT_EQ(local.At(24, 1).bg, programB ? door::Blue : door::White);
    EXPECT_EQ(local.At(25, 80).bg, programB ? door::Blue : door::White);
  }
}

TEST(Banner, PlainTextCallerStillGetsTheClearAndThreeLines) {
  Rig r;
  r.AttachCaller(1);
  door::Door& d = r.OpenDoor(Drive::Fossil);
  d.session.Graphics = 0;
  // Starting from 0 tells giving the flag back from switching it on: the test above ends with 1
  // and would pass in both cases.
  d.session.RemoteOn = 0;
  r.Run([&] { door::ShowBanner(d); });
  // The blank and two line ends after the clear are the bytes DrawBox gives at Graphics 0; each
  // text then has a line end before and after it.
  EXPECT_EQ(sim::Escaped(r.machine.LocalBytes()),
            sim::Escaped("\x1b[2J \r\n\r\n\r\nTALKDOOR Version .114\r\n\r\n"
                         "Split-screen sysop chat door\r\n\r\nfor bulletin-board systems\r\n"));
  EXPECT_EQ(r.machine.RemoteBytes(), "");
  EXPECT_EQ(d.session.RemoteOn, 0) << "given back as it was, not switched on";
}

}  // namespace
