// ANSI colour and cursor sequences, and the plain-text fallback.
#include "door/screen/ansi.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/session_rig.h"

namespace {

using door_test::Rig;

// Checks the bytes that the colour and cursor calls put on the caller's line and on the local
// screen, in ANSI mode, in plain text and with caller output off. Each table row pairs a call with
// the escaped bytes expected on both sides.
struct SequenceCase {
  std::function<void(door::Door&)> call;
  std::string bytes;
};

TEST(Ansi, ColorAndLocateSendTheirSequencesToBothSides) {
  using door::Door;
  using namespace door;  // the colour and attribute names
  // Colours are added to 30 and 40 with no range check: foreground 9 gives 39 and background -1
  // gives 39 too. Positions also go out as given, even at the 16-bit limits.
  const std::vector<SequenceCase> cases = {
      {[](Door& d) { AnsiColor(d, AttrNormal, AttrNormal, White, Blue); }, "\\e[0;0;37;44m"},
      {[](Door& d) { AnsiColor(d, AttrNormal, AttrBold, White, Blue); }, "\\e[0;1;37;44m"},
      {[](Door& d) { AnsiColor(d, AttrNormal, AttrNormal, Black, Black); }, "\\e[0;0;30;40m"},
      {[](Door& d) { AnsiColor(d, AttrBlink, AttrBold, Red, Black); }, "\\e[5;1;31;40m"},
      {[](Door& d) { AnsiColor(d, AttrNormal, AttrNormal, 9, -1); }, "\\e[0;0;39;39m"},
      {[](Door& d) { AnsiLocate(d, 2, 4); }, "\\e[2;4H"},
      {[](Door& d) { AnsiLocate(d, 11, 3); }, "\\e[11;3H"},
      {[](Door& d) { AnsiLocate(d, 25, 80); }, "\\e[25;80H"},
      {[](Door& d) { AnsiLocate(d, -32768, 32767); }, "\\e[-32768;32767H"},
  };
  // Graphics 1 and 2 must give the same bytes. The rig is new for each row, so what it recorded
  // comes from that one call.
  for (std::int16_t graphics : {std::int16_t{1}, std::int16_t{2}}) {
    for (const SequenceCase& c : cases) {
      SCOPED_TRACE(c.bytes);
      Rig r;
      r.Fossil();
      r.door.session.Graphics = graphics;
      c.call(r.door);
      EXPECT_EQ(sim::Escaped(r.machine.RemoteBytes()), c.bytes);
      EXPECT_EQ(sim::Escaped(r.machine.LocalBytes()), c.bytes);
    }
  }
}

TEST(Ansi, PlainTextCallerGetsNoColourAndALineEndForEachPosition) {
  Rig r;
  r.Fossil();
  r.door.session.Graphics = 0;
  door::AnsiColor(r.door, door::AttrNormal, door::AttrBold, door::White, door::Blue);
  // Checked before AnsiLocate, which does write something in plain text.
  EXPECT_EQ(r.machine.Order().size(), 0u);
  door::AnsiLocate(r.door, 5, 10);
  EXPECT_EQ(sim::Escaped(r.machine.RemoteBytes()), "\\r\\n");
  EXPECT_EQ(sim::Escaped(r.machine.LocalBytes()), "\\r\\n");
}

TEST(Ansi, SequencesReachTheLocalScreenWithCallerOutputOff) {
  Rig r;
  r.Fossil();
  r.door.session.Graphics = 1;
  r.door.session.RemoteOn = 0;
  door::AnsiColor(r.door, door::AttrNormal, door::AttrNormal, door::White, door::Black);
  door::AnsiLocate(r.door, 1, 1);
  EXPECT_EQ(r.machine.RemoteBytes(), "");
  EXPECT_EQ(sim::Escaped(r.machine.LocalBytes()), "\\e[0;0;37;40m\\e[1;1H");
  // The builders return the raw ESC byte: 30 + 7 = 37 and 40 + 4 = 44.
  EXPECT_EQ(door::ColorSequence(0, 1, 7, 4), "\x1b[0;1;37;44m");
  EXPECT_EQ(door::LocateSequence(2, 4), "\x1b[2;4H");
}

}  // namespace
