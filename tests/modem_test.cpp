// Carrier detect and hang-up in FOSSIL mode and with the door's own driver.
#include "door/comm/modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/comm/input.h"
#include "door/comm/output.h"
#include "door/comm/waits.h"
#include "door/screen/ansi.h"
#include "platform/sim/machine.h"
#include "tests/door_rig.h"

namespace {

using door_test::Drive;
using door_test::DriveName;
using Rig = door_test::DoorRig;
using sim::Escaped;

// One blank and five line ends, looked for as a single run of bytes.
const std::string kFarewell = " \r\n\r\n\r\n\r\n\r\n";

// The size test has to come first: with a tail longer than the text the subtraction would wrap
// round and compare() would throw.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// CarrierCheck sets RemoteOn to 1 when it finds a carrier. Without one it ends the run only if
// RemoteOn was 1, that is, if there was a caller to lose; with 0 it leaves things alone. Both
// drivers must behave alike.
TEST(Modem, CarrierCheckFollowsTheCarrierUpwardAndEndsTheRunOnLoss) {
  struct Case {
    Drive setup;
    bool carrier;
    int remoteOnBefore;
    bool ends;
    int remoteOnAfter;
  };
  const std::vector<Case> cases = {
      {Drive::Fossil, true, 0, false, 1},  {Drive::Fossil, false, 0, false, 0},
      {Drive::Fossil, false, 1, true, 0},  {Drive::Serial, true, 0, false, 1},
      {Drive::Serial, false, 0, false, 0}, {Drive::Serial, false, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DriveName(c.setup)) + " carrier " + (c.carrier ? "on" : "off") +
                 " RemoteOn " + std::to_string(c.remoteOnBefore));
    Rig r;
    r.AttachCaller(1, c.carrier);
    door::Door& d = r.OpenDoor(c.setup, 1);
    // Set after the door is opened, so the check starts from exactly this value whatever opening
    // left there.
    d.session.RemoteOn = static_cast<std::int16_t>(c.remoteOnBefore);
    // Run returns whether the code inside ended the program, so an exit can be tested without
    // ending the test itself.
    EXPECT_EQ(r.Run([&] { door::CarrierCheck(d); }), c.ends);
    EXPECT_EQ(d.session.RemoteOn, c.remoteOnAfter);
    if (c.ends) {
      EXPECT_EQ(r.Log(),
                (std::vector<std::string>{"User dropped carrier!", "JOHN DOE Exited Door."}));
    } else {
      EXPECT_TRUE(r.Log().empty());
    }
    if (c.remoteOnAfter == 1) {
      // Output reaches the caller again.
      r.Run([&] { door::SendText(d, "back", 0); });
      // Only the end is compared, so bytes sent earlier do not matter.
      EXPECT_TRUE(EndsWith(r.machine.RemoteBytes(), "back"));
    }
  }
}

// GetKey waits with no key coming until the carrier drops at 5 seconds, which ends the run from
// inside the wait. The log is the same for both drivers; what differs is whether the farewell
// still goes out on the line.
TEST(Modem, FarewellAfterCarrierLossReachesTheCallerOnlyThroughTheFossil) {
  const std::string reset =
      door::ColorSequence(door::AttrNormal, door::AttrNormal, door::White, door::Black);
  struct Case {
    Drive setup;
    std::string remote;  // what the caller's side got
  };
  const std::vector<Case> cases = {
      // The caller's colours reset, then the farewell.
      {Drive::Fossil, "\x1b[0m" + kFarewell},
      {Drive::Serial, ""},  // switched off before the exit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DriveName(c.setup));
    Rig r;
    r.AttachCaller(1);
    r.machine.Carrier(5, false);
    door::Door& d = r.OpenDoor(c.setup, 1);
    EXPECT_TRUE(r.Run([&] { door::GetKey(d); }));

    const auto log = r.Log();
    // Stops here on a wrong count, because the next lines index the log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "User dropped carrier!");
    EXPECT_EQ(log[1], "JOHN DOE Exited Door.");
    EXPECT_EQ(Escaped(r.machine.RemoteBytes()), Escaped(c.remote));
    EXPECT_NE(r.machine.LocalBytes().find(kFarewell), std::string::npos)
        << Escaped(r.machine.LocalBytes());
    if (c.setup == Drive::Serial) {
      // The colour reset of the release comes before the farewell.
      EXPECT_EQ(r.machine.LocalBytes().find(reset + "\x1b[0m" + kFarewell), 0u)
          << Escaped(r.machine.LocalBytes());
    }
    // Shows that the run ended because of the drop and not before it.
    EXPECT_GT(r.machine.Now(), 5.0);
  }
}

// DTR goes down at 0, up at 2, down at 3 and up at 5, and HangUp returns at 6. It is low for two
// seconds each time and ends raised.
TEST(Modem, SerialHangUpTogglesDtrTwiceInSixSeconds) {
  Rig r;
  r.AttachCaller(1);
  door::Door& d = r.OpenDoor(Drive::Serial, 1);
  // The transcript also holds a "dtr 1" from opening the port. Counting from here leaves just the
  // four changes made by HangUp.
  const std::size_t dtrBefore = r.machine.DtrChanges().size();
  const double start = r.machine.Now();

  EXPECT_FALSE(r.Run([&] { door::HangUp(d); }));

  EXPECT_NEAR(r.machine.Now() - start, 6.0, 0.05);
  EXPECT_EQ(r.Effects("dtr "),
            (std::vector<std::string>{"dtr 1 @0.00", "dtr 0 @0.00", "dtr 1 @2.00", "dtr 0 @3.00",
                                      "dtr 1 @5.00"}));
  EXPECT_TRUE(r.Effects("rts 0").empty()) << "RTS stays up";
  const auto& dtr = r.machine.DtrChanges();
  ASSERT_EQ(dtr.size(), dtrBefore + 4);
  const double at[] = {0, 2, 3, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(dtr[dtrBefore + i].at, start + at[i], 0.01);
    // Even steps are the drops and odd steps the raises.
    EXPECT_EQ(dtr[dtrBefore + i].raised, i % 2 == 1);
  }
  EXPECT_EQ(d.session.RemoteOn, 1);  // left as it was
}

// HangUp lets pending output leave, drops DTR, waits about four seconds while showing what the
// line sends, then looks at the carrier. A lost carrier clears RemoteOn but, unlike in
// CarrierCheck with a caller on, does not end the run.
TEST(Modem, FossilHangUpDropsDtrWaitsShowsTheModemReplyAndChecksCarrier) {
  struct Case {
    const char* name;
    bool dtrDropsCarrier;
    std::string reply;  // what reaches the local screen
    int remoteOnAfter;
  };
  const std::vector<Case> cases = {
      {"ModemKeepsCarrier", false, "\r\nNO CARRIER\r\n", 1},
      {"ModemDropsCarrier", true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    sim::CallerOptions options;
    options.com = 2;
    options.dtrDropsCarrier = c.dtrDropsCarrier;
    r.machine.AttachCaller(options);
    r.machine.CallerSends(2, "\r\nNO CARRIER\r\n");
    door::Door& d = r.OpenDoor(Drive::Fossil, 2);
    std::size_t localBefore = 0;

    EXPECT_FALSE(r.Run([&] {
      door::SendText(d, "bye", 0);
      // Measured between the two calls, so that the local echo of "bye" is not taken for part of
      // the modem's reply.
      localBefore = r.machine.LocalBytes().size();
      door::HangUp(d);
    }));

    // "bye" leaves with the drain's first pass; then DTR drops.
    EXPECT_TRUE(r.machine.TranscriptHas("dtr 0 @0.05"));
    EXPECT_NEAR(r.machine.Now(), 4.05, 0.05);
    EXPECT_EQ(Escaped(r.machine.LocalBytes().substr(localBefore)), Escaped(c.reply));
    // The modem's reply is shown locally only and must not be echoed back down the line.
    EXPECT_EQ(Escaped(r.machine.RemoteBytes()), Escaped("bye"));
    EXPECT_EQ(d.session.RemoteOn, c.remoteOnAfter);
  }
}

TEST(Modem, KeyDuringFossilDrainIsSwallowed) {
  struct Case {
    double keyAt;
    bool keyLeft;
    const char* dtrDrop;  // the key cuts the drain short; else "bye" leaves first
  };
  for (const Case& c : std::vector<Case>{{0, false, "dtr 0 @0.00"}, {10, true, "dtr 0 @0.05"}}) {
    SCOPED_TRACE(c.keyAt);
    Rig r;
    r.AttachCaller(1);
    r.machine.LocalKey(c.keyAt, "k");
    door::Door& d = r.OpenDoor(Drive::Fossil, 1);
    r.Run([&] {
      door::SendText(d, "bye", 0);
      door::HangUp(d);
    });
    EXPECT_TRUE(r.machine.TranscriptHas(c.dtrDrop));
    EXPECT_EQ(r.machine.LocalBytes().find('k'), std::string::npos);
    std::string left;
    r.Run([&] {
      // HangUp takes about four seconds, so ten more carry the clock past the later key's arrival.
      // The read goes straight to the keyboard, past the door's own input handling.
      door::WaitSeconds(d, 10);
      left = r.machine.platform().keyboard.ReadKey();
    });
    EXPECT_EQ(left == "k", c.keyLeft);
  }
}

// No carrier with RemoteOn at 1 is the state that ends the run in the other two modes. Here it
// must do nothing: no exit, no port opened, no DTR change, no log line, and a clock still at
// exactly 0, so no waiting either.
TEST(Modem, LocalModeNeverTouchesAPort) {
  Rig r;
  r.AttachCaller(1, /*carrier=*/false);
  door::Door& d = r.MakeDoor(Drive::Local);
  d.session.RemoteOn = 1;  // even so, there is no line to watch
  EXPECT_FALSE(r.Run([&] {
    door::CarrierCheck(d);
    door::HangUp(d);
  }));
  EXPECT_EQ(r.machine.Now(), 0.0);
  EXPECT_TRUE(r.Effects("open").empty());
  EXPECT_TRUE(r.machine.DtrChanges().empty());
  EXPECT_TRUE(r.Log().empty());
}

}  // namespace
