// Timed waits, the idle limit (across midnight too) and the door's exit.
#include "door/session/exits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/comm/waits.h"
#include "tests/session_rig.h"

namespace {

using door_test::Rig;

// The limit runs from the whole second in which the wait began. From 00:16:40.4, second 1000.4 of
// the day, it lies at 1000 + 180 = 1180, so 179.6 seconds of waiting just reach it and 179.61 pass
// it.
struct IdleCase {
  const char* name;
  int hour, minute;
  double second;   // the clock when the wait begins
  double checkAt;  // seconds of waiting at the one check
  bool ends;
};

TEST(Exits, IdleCheckEndsOnlyStrictlyPastTheLimit) {
  // The midnight rows do the same sum while the day turns over: 23:59:50.5 is second 86390.5 and
  // the limit 86390 + 180 = 86570, met after 179.5 seconds although the time of day has started
  // again from 0.
  const std::vector<IdleCase> cases = {
      {.name = "AtExactly1180",
       .hour = 0,
       .minute = 16,
       .second = 40.4,
       .checkAt = 179.6,
       .ends = false},
      {.name = "JustPast1180",
       .hour = 0,
       .minute = 16,
       .second = 40.4,
       .checkAt = 179.61,
       .ends = true},
      {.name = "WholeSecondStart",
       .hour = 0,
       .minute = 16,
       .second = 40.0,
       .checkAt = 180.0,
       .ends = false},
      {.name = "WholeSecondStartPast",
       .hour = 0,
       .minute = 16,
       .second = 40.0,
       .checkAt = 180.01,
       .ends = true},
      {.name = "EarlyCheck", .hour = 0, .minute = 16, .second = 40.4, .checkAt = 10, .ends = false},
      {.name = "AcrossMidnightNotEarly",
       .hour = 23,
       .minute = 59,
       .second = 50.5,
       .checkAt = 9.5,
       .ends = false},
      {.name = "AcrossMidnightAtLimit",
       .hour = 23,
       .minute = 59,
       .second = 50.5,
       .checkAt = 179.5,
       .ends = false},
      {.name = "AcrossMidnightPastLimit",
       .hour = 23,
       .minute = 59,
       .second = 50.5,
       .checkAt = 179.51,
       .ends = true},
      {.name = "LastSecondBeforeMidnight",
       .hour = 23,
       .minute = 59,
       .second = 59.9,
       .checkAt = 179.91,
       .ends = true},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.Local();
    r.door.session.NodeNumber = "1";
    r.door.session.UserName = "JOHN DOE";
    r.machine.SetClock(c.hour, c.minute, c.second);
    bool survived = false;
    const bool ended = r.Run([&] {
      const door::WaitStart start = door::BeginWait(r.door);
      // Idle takes a deadline on the elapsed clock, not a length; the two agree here because a
      // fresh rig starts at 0.
      r.machine.platform().clock.Idle(c.checkAt);
      door::IdleCheck(r.door, start);
      // Reached only when the check returns; a check that ends the run leaves the lambda before
      // this.
      survived = true;
    });
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(survived, !c.ends);
    if (c.ends) {
      EXPECT_EQ(r.machine.LogLines("TALKDOO1.LOG"),
                (std::vector<std::string>{"User fell asleep", "JOHN DOE Exited Door."}));
    }
  }
}

// A polling wait as the key waits run it: the first check past the limit ends
// the run, also when midnight falls inside the wait.
TEST(Exits, PollingWaitEndsAtTheFirstCheckPastTheLimit) {
  // Start second, then the elapsed time of the check that must end the run. With a check every 0.1
  // seconds the first row meets its limit at 179.6, which is not yet past it, so the one at 179.7
  // ends the run; the second row goes from 179.5 to 179.6.
  const std::vector<std::pair<double, double>> starts = {{40.4, 179.7}, {50.5, 179.6}};
  for (const auto& [second, endsAt] : starts) {
    SCOPED_TRACE(second);
    Rig r;
    r.Local();
    r.door.session.NodeNumber = "1";
    r.machine.SetClock(second == 40.4 ? 0 : 23, second == 40.4 ? 16 : 59, second);
    double lastCheck = 0;
    ASSERT_TRUE(r.Run([&] {
      platform::Clock& clock = r.machine.platform().clock;
      const door::WaitStart start = door::BeginWait(r.door);
      for (;;) {
        // Noted before the check, because the check that ends the run does not return.
        lastCheck = clock.Elapsed();
        door::IdleCheck(r.door, start);
        clock.Idle(clock.Elapsed() + 0.1);
      }
    }));
    EXPECT_NEAR(lastCheck, endsAt, 1e-6);
  }
}

TEST(Exits, WaitSecondsMeasuresElapsedTimeAcrossMidnight) {
  Rig r;
  // Five seconds from here is 00:00:03, so a wait measured by the time of day would see it jump
  // back by 86395 seconds.
  r.machine.SetClock(23, 59, 58);
  double waited = 0;
  r.Run([&] {
    const double before = r.machine.Now();
    door::WaitSeconds(r.door, 5);
    waited = r.machine.Now() - before;
  });
  EXPECT_DOUBLE_EQ(waited, 5);
}

TEST(Exits, WaitSecondsEndsWhenTheSystemAsksTheDoorToStop) {
  Rig r;
  r.machine.RequestStop(2);
  r.Run([&] { door::WaitSeconds(r.door, 30); });
  EXPECT_NEAR(r.machine.Now(), 2, 0.011);
}

TEST(Exits, AStopAskedForDuringAKeyWaitEndsTheRun) {
  Rig r;
  r.Local();
  r.door.session.UserName = "JOHN DOE";
  r.door.session.NodeNumber = "1";
  r.machine.RequestStop(7);
  EXPECT_TRUE(r.Run([&] {
    const door::WaitStart start = door::BeginWait(r.door);
    for (;;) {
      door::IdleCheck(r.door, start);
      // Sleeps right up to the idle limit, about 180 seconds away, so an end near 7 can only come
      // from the stop.
      r.machine.platform().clock.Idle(door::IdleDeadline(start));
    }
  }));
  EXPECT_NEAR(r.machine.Now(), 7, 0.011) << "the exit's one-second pause is cut short too";
  EXPECT_EQ(r.machine.LogLines("TALKDOO1.LOG").back(), "JOHN DOE Exited Door.");
}

// Gives the index of the first entry that begins with the prefix, or the transcript's size when
// none does, so callers must tell that value from a real place.
std::size_t Position(const std::vector<std::string>& transcript, const std::string& prefix) {
  const auto it = std::find_if(transcript.begin(), transcript.end(),
                               [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  return static_cast<std::size_t>(it - transcript.begin());
}

TEST(Exits, TheFarewellLogsSendsWaitsReleasesClosesAndEnds) {
  Rig r;
  r.OpenSerial();
  r.door.session.NodeNumber = "1";
  r.door.session.UserName = "JOHN DOE";
  // Esc adds no reason line of its own, so the log holds the exit line alone.
  ASSERT_TRUE(r.Run([&] { door::EndRun(r.door, door::Ending(door::Ending::Why::Esc)); }));
  EXPECT_EQ(r.machine.LogLines("TALKDOO1.LOG"),
            (std::vector<std::string>{"JOHN DOE Exited Door."}));
  EXPECT_EQ(sim::Escaped(r.machine.RemoteBytes()), sim::Escaped(" \r\n\r\n\r\n\r\n\r\n"));
  EXPECT_EQ(r.door.session.RemoteOn, 0);
  const auto& t = r.machine.Transcript();
  // All three entries carry 1.00 because the exit's one-second pause comes before them.
  const std::size_t drain = Position(t, "drain @1.00");
  const std::size_t close = Position(t, "close @1.00");
  const std::size_t end = Position(t, "end @1.00");
  // A missing entry has position t.size(): this line catches a missing drain, and the ones below
  // fail for a missing close or end.
  ASSERT_LT(drain, t.size());
  EXPECT_LT(drain, close);
  EXPECT_LT(close, end);
  EXPECT_EQ(end, t.size() - 1);
  EXPECT_FALSE(r.machine.TranscriptHas("dtr 0"));  // the caller stays connected for the BBS
}

TEST(Exits, CarrierLostAndLocalExitSendNothingToTheLine) {
  Rig r;
  r.Local();
  r.door.session.NodeNumber = "1";
  r.door.session.UserName = "JOHN DOE";
  ASSERT_TRUE(r.Run([&] { door::EndRun(r.door, door::Ending(door::Ending::Why::CarrierLost)); }));
  EXPECT_EQ(r.machine.LogLines("TALKDOO1.LOG"),
            (std::vector<std::string>{"User dropped carrier!", "JOHN DOE Exited Door."}));
  EXPECT_EQ(r.machine.RemoteBytes(), "");
  // The blank and the five line ends still appear, but on the local side only.
  EXPECT_NE(r.machine.LocalBytes().find(" \r\n\r\n\r\n\r\n\r\n"), std::string::npos);
}

}  // namespace
