// Output to the caller and the local screen: which side, in which order.
#include "door/comm/output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/session_rig.h"

namespace {

using door_test::Rig;

// The bytes in the order the door sent them: "R" caller, "L" local screen.
std::string Order(const sim::Machine& m) {
  std::string out;
  for (const sim::Emitted& e : m.Order()) {
    if (!out.empty()) out += ' ';
    // Each byte becomes one token, side letter first and control bytes escaped, so an A to the
    // caller and a carriage return on the screen read as "RA L\r".
    out += e.side + sim::Escaped(std::string(1, static_cast<char>(e.byte)));
  }
  return out;
}

using door_test::Drive;

// The door in a driver mode; serial mode with its channel open unless
// `channel` is off, and the caller's side on unless `remoteOn` is off.
void Prepare(Rig& r, Drive drive, bool channel, bool remoteOn) {
  // SetDrive alone gives serial mode with no channel, the state the channel switch is there for.
  // RemoteOn is cleared last, after the mode has been set up.
  if (drive == Drive::Serial && channel) {
    r.OpenSerial();
  } else {
    door_test::SetDrive(r.door, drive);
  }
  if (!remoteOn) r.door.session.RemoteOn = 0;
}

struct OutputCase {
  const char* name;
  Drive drive;
  // The defaults describe the usual case, so a table entry names only what it changes.
  bool channel = true;
  bool remoteOn = true;
  std::function<void(door::Door&)> output;
  std::string order;
};

// Text goes out byte by byte, the caller's copy just before the local one, and not as two whole
// strings. That is why "AB" gives RA LA RB LB.
TEST(Output, EachOperationReachesItsSidesCallerFirst) {
  using door::Door;
  // The drivers differ on the bell: with the FOSSIL it goes to the caller alone, with the serial
  // driver to both sides. RemoteOn silences SendText's remote half but not RemoteText, which sends
  // whenever the mode has a line. A negative count of line ends acts as 0.
  const std::vector<OutputCase> cases = {
      {.name = "FossilSendText",
       .drive = Drive::Fossil,
       .output = [](Door& d) { door::SendText(d, "AB", 0); },
       .order = "RA LA RB LB"},
      {.name = "FossilLineEnds",
       .drive = Drive::Fossil,
       .output = [](Door& d) { door::SendText(d, "", 2); },
       .order = "R\\r L\\r R\\n L\\n R\\r L\\r R\\n L\\n"},
      {.name = "FossilBellOnlyToCaller",
       .drive = Drive::Fossil,
       .output = [](Door& d) { door::SendText(d, "\a", 0); },
       .order = "R\\x07"},
      {.name = "FossilLocalTextDropsBell",
       .drive = Drive::Fossil,
       .output = [](Door& d) { door::LocalText(d, "A\a", 1); },
       .order = "LA L\\r L\\n"},
      {.name = "FossilRemoteOff",
       .drive = Drive::Fossil,
       .remoteOn = false,
       .output = [](Door& d) { door::SendText(d, "AB", 0); },
       .order = "LA LB"},
      {.name = "FossilRemoteTextIgnoresRemoteOn",
       .drive = Drive::Fossil,
       .remoteOn = false,
       .output = [](Door& d) { door::RemoteText(d, "AB"); },
       .order = "RA RB"},
      {.name = "SerialSendLine",
       .drive = Drive::Serial,
       .output = [](Door& d) { door::SendLine(d, "A"); },
       .order = "RA LA R\\r L\\r R\\n L\\n"},
      {.name = "SerialBellBothSides",
       .drive = Drive::Serial,
       .output = [](Door& d) { door::SendText(d, "\a", 0); },
       .order = "R\\x07 L\\x07"},
      {.name = "SerialNegativeLineEndsAreNone",
       .drive = Drive::Serial,
       .output = [](Door& d) { door::SendText(d, "A", -3); },
       .order = "RA LA"},
      {.name = "SerialRemoteOff",
       .drive = Drive::Serial,
       .remoteOn = false,
       .output = [](Door& d) { door::SendText(d, "AB", 0); },
       .order = "LA LB"},
      {.name = "SerialRemoteText",
       .drive = Drive::Serial,
       .remoteOn = false,
       .output = [](Door& d) { door::RemoteText(d, "AB"); },
       .order = "RA RB"},
      {.name = "SerialLocalText",
       .drive = Drive::Serial,
       .output = [](Door& d) { door::LocalText(d, "A", 0); },
       .order = "LA"},
      {.name = "SerialWithoutChannelIsLocalOnly",
       .drive = Drive::Serial,
       .channel = false,
       .output =
           [](Door& d) {
             // Without a channel SendText still writes its local copy, while the B of RemoteText
             // goes nowhere, which leaves just LA.
             door::SendText(d, "A", 0);
             door::RemoteText(d, "B");
           },
       .order = "LA"},
      {.name = "LocalSendText",
       .drive = Drive::Local,
       .output = [](Door& d) { door::SendText(d, "AB", 1); },
       .order = "LA LB L\\r L\\n"},
      {.name = "LocalRemoteTextDoesNothing",
       .drive = Drive::Local,
       .output = [](Door& d) { door::RemoteText(d, "AB"); },
       .order = ""},
      {.name = "ConsolePrintIsLocal",
       .drive = Drive::Serial,
       .output = [](Door& d) { door::ConsolePrint(d, "\aX"); },
       .order = "L\\x07 LX"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig per case, so the recorded order holds this one operation's bytes only.
    Rig r;
    Prepare(r, c.drive, c.channel, c.remoteOn);
    c.output(r.door);
    EXPECT_EQ(Order(r.machine), c.order);
  }
}

// Two separate rigs record the two calls, and the streams must match in bytes and in how the sides
// alternate, not just in the text shown.
TEST(Output, SendLineIsSendTextWithOneLineEnd) {
  Rig a, b;
  a.OpenSerial();
  b.OpenSerial();
  door::SendLine(a.door, "HELLO");
  door::SendText(b.door, "HELLO", 1);
  EXPECT_EQ(Order(a.machine), Order(b.machine));
}

// The steps build on one session, so their order counts. A fresh one is in serial mode and
// LocalMode makes it local. FossilFlag changes nothing until Online is set too, and then FOSSIL
// mode wins although LocalMode is still 1.
TEST(Output, ModeFollowsTheSessionFlags) {
  door::Session s;
  EXPECT_EQ(door::ModeOf(s), door::DriverMode::Serial);
  s.LocalMode = 1;
  EXPECT_EQ(door::ModeOf(s), door::DriverMode::Local);
  s.FossilFlag = -1;
  EXPECT_EQ(door::ModeOf(s), door::DriverMode::Local);  // no caller on line
  s.Online = 1;
  EXPECT_EQ(door::ModeOf(s), door::DriverMode::Fossil);
}

TEST(Output, LocalOnlyStretchGivesRemoteOnBackItsOldValue) {
  // Both old values are needed: a version that always switched RemoteOn back to 1 would pass with
  // 1 alone.
  for (std::int16_t before : {std::int16_t{0}, std::int16_t{1}}) {
    SCOPED_TRACE(before);
    Rig r;
    r.OpenSerial();
    r.door.session.RemoteOn = before;
    // Starts as neither 0 nor 1, so the check below also fails if the function passed in is never
    // called.
    std::int16_t inside = -1;
    door::LocalOnly(r.door, [&] {
      inside = r.door.session.RemoteOn;
      door::SendText(r.door, "X", 0);
    });
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(r.door.session.RemoteOn, before);
    // The channel is open and RemoteOn may have been 1 before, yet X must reach the local screen
    // only.
    EXPECT_EQ(Order(r.machine), "LX");
  }
}

}  // namespace
