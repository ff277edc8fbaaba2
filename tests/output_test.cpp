// Output to the caller and the local screen: which side, in which order.
#include "door/comm/output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/session_rig.h"

namespace {

using session_test::Rig;

// The bytes in the order the door sent them: "R" caller, "L" local screen.
std::string Order(const sim::Machine& m) {
  std::string out;
  for (const sim::Emitted& e : m.Order()) {
    if (!out.empty()) out += ' ';
    out += e.side + sim::Escaped(std::string(1, static_cast<char>(e.byte)));
  }
  return out;
}

enum class Setup { Fossil, Serial, SerialNoChannel, SerialRemoteOff, Local, FossilRemoteOff };

void Prepare(Rig& r, Setup setup) {
  switch (setup) {
    case Setup::Fossil:
      r.Fossil();
      break;
    case Setup::FossilRemoteOff:
      r.Fossil();
      r.door.session.RemoteOn = 0;
      break;
    case Setup::Serial:
      r.OpenSerial();
      break;
    case Setup::SerialRemoteOff:
      r.OpenSerial();
      r.door.session.RemoteOn = 0;
      break;
    case Setup::SerialNoChannel:
      r.door.session.ComPort = 1;
      r.door.session.Online = 1;
      r.door.session.RemoteOn = 1;
      break;
    case Setup::Local:
      r.Local();
      break;
  }
}

struct OutputCase {
  const char* name;
  Setup setup;
  std::function<void(door::Door&)> output;
  std::string order;
};

TEST(Output, EachOperationReachesItsSidesCallerFirst) {
  using door::Door;
  const std::vector<OutputCase> cases = {
      {"FossilSendText", Setup::Fossil, [](Door& d) { door::SendText(d, "AB", 0); }, "RA LA RB LB"},
      {"FossilLineEnds", Setup::Fossil, [](Door& d) { door::SendText(d, "", 2); },
       "R\\r L\\r R\\n L\\n R\\r L\\r R\\n L\\n"},
      {"FossilBellOnlyToCaller", Setup::Fossil, [](Door& d) { door::SendText(d, "\a", 0); },
       "R\\x07"},
      {"FossilLocalTextDropsBell", Setup::Fossil, [](Door& d) { door::LocalText(d, "A\a", 1); },
       "LA L\\r L\\n"},
      {"FossilRemoteOff", Setup::FossilRemoteOff, [](Door& d) { door::SendText(d, "AB", 0); },
       "LA LB"},
      {"FossilRemoteTextIgnoresRemoteOn", Setup::FossilRemoteOff,
       [](Door& d) { door::RemoteText(d, "AB"); }, "RA RB"},
      {"SerialSendLine", Setup::Serial, [](Door& d) { door::SendLine(d, "A"); },
       "RA LA R\\r L\\r R\\n L\\n"},
      {"SerialBellBothSides", Setup::Serial, [](Door& d) { door::SendText(d, "\a", 0); },
       "R\\x07 L\\x07"},
      {"SerialNegativeLineEndsAreNone", Setup::Serial, [](Door& d) { door::SendText(d, "A", -3); },
       "RA LA"},
      {"SerialRemoteOff", Setup::SerialRemoteOff, [](Door& d) { door::SendText(d, "AB", 0); },
       "LA LB"},
      {"SerialRemoteText", Setup::SerialRemoteOff, [](Door& d) { door::RemoteText(d, "AB"); },
       "RA RB"},
      {"SerialLocalText", Setup::Serial, [](Door& d) { door::LocalText(d, "A", 0); }, "LA"},
      {"SerialWithoutChannelIsLocalOnly", Setup::SerialNoChannel,
       [](Door& d) {
         door::SendText(d, "A", 0);
         door::RemoteText(d, "B");
       },
       "LA"},
      {"LocalSendText", Setup::Local, [](Door& d) { door::SendText(d, "AB", 1); },
       "LA LB L\\r L\\n"},
      {"LocalRemoteTextDoesNothing", Setup::Local, [](Door& d) { door::RemoteText(d, "AB"); }, ""},
      {"ConsolePrintIsLocal", Setup::Serial, [](Door& d) { door::ConsolePrint(d, "\aX"); },
       "L\\x07 LX"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    Prepare(r, c.setup);
    c.output(r.door);
    EXPECT_EQ(Order(r.machine), c.order);
  }
}

TEST(Output, SendLineIsSendTextWithOneLineEnd) {
  Rig a, b;
  a.OpenSerial();
  b.OpenSerial();
  door::SendLine(a.door, "HELLO");
  door::SendText(b.door, "HELLO", 1);
  EXPECT_EQ(Order(a.machine), Order(b.machine));
}

TEST(Output, ModeFollowsTheSessionFlags) {
  Rig r;
  EXPECT_EQ(door::Mode(r.door), door::DriverMode::Serial);
  r.door.session.LocalMode = 1;
  EXPECT_EQ(door::Mode(r.door), door::DriverMode::Local);
  r.door.session.FossilFlag = -1;
  EXPECT_EQ(door::Mode(r.door), door::DriverMode::Local);  // no caller on line
  r.door.session.Online = 1;
  EXPECT_EQ(door::Mode(r.door), door::DriverMode::Fossil);
}

TEST(Output, LocalOnlyStretchGivesRemoteOnBackItsOldValue) {
  for (std::int16_t before : {std::int16_t{0}, std::int16_t{1}}) {
    SCOPED_TRACE(before);
    Rig r;
    r.OpenSerial();
    r.door.session.RemoteOn = before;
    std::int16_t inside = -1;
    door::LocalOnly(r.door, [&] {
      inside = r.door.session.RemoteOn;
      door::SendText(r.door, "X", 0);
    });
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(r.door.session.RemoteOn, before);
    EXPECT_EQ(Order(r.machine), "LX");
  }
}

}  // namespace
