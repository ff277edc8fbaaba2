// A caller who waits for a sysop who is not at the door: the waiting line,
// the sysop joining, nobody coming in time, and the caller's own way out.
#include "door/chat/sysop_wait.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/chat_rig.h"

namespace {

using door_test::ChatRig;

// Puts a caller in front of an absent sysop and follows the chat until the sysop joins, the wait
// runs out or the caller leaves. SysopAway sets when the sysop comes, with a negative time for
// never, and has to be called before the run. Tests that expect the chat to go on use ChatRig's
// Chat; those in which the run may end call BeginChat and then ChatLoop inside Run, whose result
// tells whether the door ended it.
const std::string kEsc = "\x1b";
constexpr int kWhite = 7;

// The caller window's last row on an 80 x 24 caller.
constexpr int kNoticeRow = 24;

// The last log line is the door's own exit line, so the reason for ending is the one before it. A
// log of fewer than two lines gives an empty string.
std::string LastLog(const ChatRig& r) {
  const auto log = r.Log();
  return log.size() >= 2 ? log[log.size() - 2] : "";
}

TEST(SysopWait, WaitingLineShowsAndTheCallersTypingIsThereWhenTheSysopJoins) {
  ChatRig r;
  door::Door& d = r.Open();
  r.machine.SysopAway(/*at=*/20);
  r.machine.CallerSends(2, "hello?");
  std::string whileWaiting, callerWhileWaiting;
  // Samples both screens at 10 s, halfway to the sysop's arrival at 20, because by the end of the
  // run the joined line has replaced this one.
  r.machine.Call(10, [&] {
    whileWaiting = r.Local().Row(kNoticeRow);
    callerWhileWaiting = r.Caller().Row(kNoticeRow);
    ChatRig::ExpectCell(r.Caller(), kNoticeRow, 1, 'P', kWhite, true);  // the caller's colour
  });
  r.machine.LocalKeys(30, "hi");
  r.machine.LocalKey(31, kEsc);
  r.Chat(d);

  EXPECT_EQ(callerWhileWaiting, door::kWaitingLine);
  EXPECT_EQ(whileWaiting, door::kWaitingLine) << "both screens show the chat alike";
  // The caller's typing went into the window as usual; the joined line took
  // the waiting line's place.
  EXPECT_EQ(r.Caller().Row(14), "hello?") << r.Caller().Dump();
  EXPECT_EQ(r.Caller().Row(kNoticeRow), door::kJoinedLine);
  EXPECT_EQ(r.Caller().Row(2), "hi") << "the chat goes on";
  EXPECT_FALSE(r.Caller().Shows(door::kWaitingLine));
}

TEST(SysopWait, NobodyComingInTimeTellsTheCallerLogsAndEndsTheRun) {
  ChatRig r;
  door::Door& d = r.Open();
  r.machine.SysopAway(/*at=*/-1, /*waitSeconds=*/5);
  // Typing at 1 s neither ends the wait nor counts as an answer; the run still has to last the
  // full 5 s.
  r.machine.CallerSends(1, "anyone");
  double ended = -1;
  EXPECT_TRUE(r.Run([&] {
    door::BeginChat(d);
    door::ChatLoop(d);
  }));
  ended = r.machine.Now();
  EXPECT_GE(ended, 5);
  EXPECT_LT(ended, 8) << "the farewell takes a second, no more";
  EXPECT_TRUE(r.Caller().Shows(door::kNotAvailableLine)) << r.Caller().Dump();
  EXPECT_EQ(LastLog(r), "Sysop did not answer!");
  EXPECT_EQ(r.machine.RunFailure(), "") << "not a failure: the door ran as it should";
}

TEST(SysopWait, TheCallersEscLeavesOnlyBeforeTheSysopJoins) {
  struct Case {
    const char* name;
    double sysopAt;  // < 0: never
    bool leaves;
  };
  // The same Esc at 3 s is sent in both cases. With no sysop it ends the run; with one who joined
  // at 1 s it is dropped, the x at 6 s still arrives, and the sysop's Esc at 9 s closes the chat
  // without ending the run.
  for (const Case& c : {Case{"Waiting", -1, true}, Case{"AfterTheSysopJoined", 1, false}}) {
    SCOPED_TRACE(c.name);
    ChatRig r;
    door::Door& d = r.Open();
    r.machine.SysopAway(c.sysopAt);
    r.machine.CallerSends(3, kEsc);
    r.machine.CallerSends(6, "x");
    r.machine.LocalKey(9, kEsc);
    const bool ended = r.Run([&] {
      door::BeginChat(d);
      door::ChatLoop(d);
    });
    EXPECT_EQ(ended, c.leaves);
    if (c.leaves) {
      EXPECT_LT(r.machine.Now(), 6) << "Esc alone is enough, at once";
      EXPECT_EQ(LastLog(r), "User left before the sysop answered!");
    } else {
      EXPECT_EQ(r.Caller().Row(14), "x") << r.Caller().Dump();
    }
  }
}

TEST(SysopWait, ACursorKeyWhileWaitingIsNoWayOut) {
  ChatRig r;
  door::Door& d = r.Open();
  r.machine.SysopAway(-1, 20);
  // Both inputs begin with the Esc byte but carry on, the second after 0.1 s, so neither may be
  // taken for Esc alone. The run must last the whole 20 s.
  r.machine.CallerSends(2, "\x1b[A");
  r.machine.CallerSends(3, kEsc);
  r.machine.CallerSends(3.1, "y");  // Alt+y
  r.Run([&] {
    door::BeginChat(d);
    door::ChatLoop(d);
  });
  EXPECT_GE(r.machine.Now(), 20);
  EXPECT_EQ(LastLog(r), "Sysop did not answer!");
}

TEST(SysopWait, ASysopAtTheDoorFromTheStartSeesNoneOfIt) {
  ChatRig r;
  door::Door& d = r.Open();
  r.machine.CallerSends(2, kEsc);
  r.machine.CallerSends(4, "ok");
  r.machine.LocalKey(5, kEsc);
  r.Chat(d);
  EXPECT_FALSE(r.Caller().Shows(door::kWaitingLine));
  EXPECT_FALSE(r.Caller().Shows(door::kJoinedLine));
  EXPECT_EQ(r.Caller().Row(14), "ok") << "the caller's Esc is dropped, as ever";
  EXPECT_FALSE(r.machine.Ended());
}

}  // namespace
