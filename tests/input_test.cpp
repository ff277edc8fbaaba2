// Keys from the sysop's keyboard and the caller's line.
#include "door/comm/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/comm/waits.h"
#include "platform/sim/machine.h"
#include "tests/door_rig.h"

namespace {

using door_test::Drive;
using From = door::KeyFrom;
using door_test::DriveName;
using Rig = door_test::DoorRig;

// One GetKey result. KeySource is a session field that outlives the call, so it is copied beside
// the key before another call can change it.
struct Got {
  std::string key;
  door::KeyFrom source;
};

// Runs GetKey `count` times and gives back what each returned.
std::vector<Got> Keys(Rig& r, door::Door& d, int count) {
  std::vector<Got> got;
  // If the door ends the run inside GetKey, the lambda is cut off before push_back, so the vector
  // holds just the keys returned until then and may be shorter than `count`.
  r.Run([&] {
    for (int i = 0; i < count; ++i) {
      const std::string key = door::GetKey(d);
      got.push_back({key, d.session.KeySource});
    }
  });
  return got;
}

void ExpectKeys(const std::vector<Got>& got, const std::vector<Got>& want) {
  // Guards the indexing below. A failed ASSERT leaves only this helper; the calling test goes on
  // to its next line.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    // Compared escaped so that a NUL or ESC in a key can be read in a failure message.
    EXPECT_EQ(sim::Escaped(got[i].key), sim::Escaped(want[i].key));
    EXPECT_EQ(got[i].source, want[i].source);
  }
}

// Both inputs are due at second 1. The first call returns the sysop's "a" and leaves "x" for the
// second, and the clock still near 1.0 shows that the second call did not have to wait.
TEST(Input, LocalKeyWinsOverCallerByteInTheSamePass) {
  for (const bool programB : {false, true}) {
    for (const Drive setup : {Drive::Fossil, Drive::Serial}) {
      if (programB && setup == Drive::Fossil) continue;  // B never runs a FOSSIL
      SCOPED_TRACE(std::string(DriveName(setup)) + (programB ? " B" : " A"));
      Rig r;
      r.AttachCaller(1);
      r.machine.CallerSends(1, "x");
      r.machine.LocalKey(1, "a");
      door::Door& d = r.OpenDoor(setup, 1, programB);
      ExpectKeys(Keys(r, d, 2), {{"a", From::Sysop}, {"x", From::Caller}});
      EXPECT_NEAR(r.machine.Now(), 1.0, 0.05);
    }
  }
}

TEST(Input, FossilGivesOneBytePerKeySerialGivesAllThatArrived) {
  struct Case {
    Drive setup;
    int calls;
    std::vector<Got> want;
  };
  // The same three bytes arrive together at second 2: FOSSIL needs three calls to hand them over,
  // serial mode gives "abc" in one.
  const std::vector<Case> cases = {
      {Drive::Fossil, 3, {{"a", From::Caller}, {"b", From::Caller}, {"c", From::Caller}}},
      {Drive::Serial, 1, {{"abc", From::Caller}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DriveName(c.setup));
    Rig r;
    r.AttachCaller(1);
    r.machine.CallerSends(2, "abc");
    door::Door& d = r.OpenDoor(c.setup, 1);
    ExpectKeys(Keys(r, d, c.calls), c.want);
    EXPECT_NEAR(r.machine.Now(), 2.0, 0.05);
  }
}

TEST(Input, LocalModeOnlyTheKeyboardEndsTheWait) {
  Rig r;
  r.AttachCaller(1);
  r.machine.CallerSends(1, "zz");
  r.machine.LocalKey(5, "q");
  door::Door& d = r.MakeDoor(Drive::Local);
  ExpectKeys(Keys(r, d, 1), {{"q", From::Sysop}});
  // The caller's "zz" was due at second 1, so a clock at 5 shows it did not end the wait.
  EXPECT_NEAR(r.machine.Now(), 5.0, 0.05);
  EXPECT_TRUE(r.Effects("open").empty());
}

TEST(Input, ProgramBReturnsExtendedKeysUnchanged) {
  Rig r;
  r.AttachCaller(1);
  r.machine.ExtendedKey(1, 72);  // Up
  r.machine.LocalKey(2, "\x1b");
  door::Door& d = r.OpenDoor(Drive::Serial, 1, /*programB=*/true);
  // The explicit length 2 keeps the leading NUL, which would otherwise end the literal at once;
  // 'H' is scan code 72.
  ExpectKeys(Keys(r, d, 2), {{std::string("\0H", 2), From::Sysop}, {"\x1b", From::Sysop}});
}

TEST(Input, ProgramASysopCommandEndsTheWaitWithAnEmptyKey) {
  Rig r;
  r.AttachCaller(1);
  r.machine.CallerSends(1, "x");
  r.machine.ExtendedKey(1, 59);  // F1: redraw
  door::Door& d = r.OpenDoor(Drive::Serial, 1);
  // The caller's "x" is due in the same second but is not taken: it stays waiting until KeySource
  // is reset below.
  ExpectKeys(Keys(r, d, 1), {{"", From::SysopCommand}});
  // Nobody reset KeySource: the next wait returns at once as well.
  ExpectKeys(Keys(r, d, 1), {{"", From::SysopCommand}});
  d.session.KeySource = door::KeyFrom::Nobody;
  ExpectKeys(Keys(r, d, 1), {{"x", From::Caller}});
}

TEST(Input, ProgramASwallowsUnknownExtendedKeys) {
  Rig r;
  r.AttachCaller(1);
  r.machine.ExtendedKey(1, 45);  // Alt+X
  r.machine.LocalKey(2, "k");
  door::Door& d = r.OpenDoor(Drive::Serial, 1);
  ExpectKeys(Keys(r, d, 1), {{"k", From::Sysop}});
  // The unknown key came at second 1; the wait went on past it to the "k" at second 2.
  EXPECT_NEAR(r.machine.Now(), 2.0, 0.05);
}

TEST(Input, NoKeyPastTheIdleLimitEndsTheRunFromInsideTheWait) {
  for (const Drive setup : {Drive::Fossil, Drive::Serial, Drive::Local}) {
    SCOPED_TRACE(DriveName(setup));
    Rig r;
    r.AttachCaller(1);
    // Starting 0.4 s into the minute, the 179.6 s wait ends on 180.0 by the clock. With the
    // one-second pause the run lasts just over 180.6 s, hence the narrow window below.
    r.machine.SetClock(10, 0, 0.4);
    door::Door& d = r.OpenDoor(setup, 1);
    // Empty because GetKey never returned: the run ended inside it.
    EXPECT_TRUE(Keys(r, d, 1).empty());
    EXPECT_TRUE(r.machine.Ended());
    // Past 179.6 s of waiting, then the exit's one-second pause.
    EXPECT_GT(r.machine.Now(), 180.6);
    EXPECT_LT(r.machine.Now(), 180.8);
    const auto log = r.Log();
    ASSERT_GE(log.size(), 2u);
    // The reason is the last record but one, as the exit writes one more after it.
    EXPECT_EQ(log[log.size() - 2], "User fell asleep");
  }
}

TEST(Input, GetRemoteCharInFossilModeReadsOneByteOrReturnsAfterOnePoll) {
  Rig r;
  r.AttachCaller(1);
  r.machine.CallerSends(0, "OK");
  door::Door& d = r.OpenDoor(Drive::Fossil, 1);
  std::vector<std::string> got;
  r.Run([&] {
    for (int i = 0; i < 3; ++i) {
      // Filled beforehand so that the third, empty result proves the call clears the text rather
      // than leaving it alone.
      std::string text = "stale";
      door::GetRemoteChar(d, text);
      got.push_back(text);
    }
  });
  EXPECT_EQ(got, (std::vector<std::string>{"O", "K", ""}));
  EXPECT_EQ(d.session.RxStatus, -1);
  EXPECT_LT(r.machine.Now(), 0.05);
}

TEST(Input, RxStatusLeftAtNothingWaitingCarriesIntoTheNextGetRemoteChar) {
  Rig r;
  r.AttachCaller(1);
  r.machine.CallerSends(1, "R");
  door::Door& d = r.OpenDoor(Drive::Fossil, 1);
  // Set by hand to the value an empty poll leaves behind, as the test above shows.
  d.session.RxStatus = -1;
  std::string first = "stale", second;
  r.Run([&] {
    door::WaitSeconds(d, 2);  // the byte is waiting now
    door::GetRemoteChar(d, first);
  });
  EXPECT_EQ(first, "");  // returned without looking
  // A read-ahead of GetKey finds it; then GetRemoteChar works again.
  r.machine.CallerSends(3, "S");
  // GetKey is not held back by the -1: it returns the "R" that GetRemoteChar passed over, and the
  // reads after it work again.
  ExpectKeys(Keys(r, d, 1), {{"R", From::Caller}});
  r.Run([&] {
    door::WaitSeconds(d, 2);
    door::GetRemoteChar(d, second);
  });
  EXPECT_EQ(second, "S");
}

TEST(Input, GetRemoteCharInSerialModeWaitsAndReturnsEverythingThatArrived) {
  Rig r;
  r.AttachCaller(1);
  r.machine.CallerSends(4, "\x1b[24;80R");
  door::Door& d = r.OpenDoor(Drive::Serial, 1);
  // Any value but 0 would do here; the check for 0 below then shows that the call itself set it.
  d.session.RxStatus = 65;
  std::string text;
  r.Run([&] { door::GetRemoteChar(d, text); });
  EXPECT_EQ(sim::Escaped(text), sim::Escaped("\x1b[24;80R"));
  EXPECT_EQ(d.session.RxStatus, 0);
  EXPECT_NEAR(r.machine.Now(), 4.0, 0.05);
}

TEST(Input, GetRemoteCharReturnsALocalKeyInPlaceOfCallerInput) {
  for (const Drive setup : {Drive::Fossil, Drive::Serial}) {
    SCOPED_TRACE(DriveName(setup));
    Rig r;
    r.AttachCaller(1);
    r.machine.CallerSends(2, "x");
    r.machine.LocalKey(2, "y");
    door::Door& d = r.OpenDoor(setup, 1);
    std::string text;
    r.Run([&] {
      // Lets both inputs, due at second 2, arrive first, so the result shows which one is
      // preferred and not which came sooner.
      door::WaitSeconds(d, 3);
      door::GetRemoteChar(d, text);
    });
    EXPECT_EQ(text, "y");
  }
}

}  // namespace
