// The simulated machine and the shared platform code under it: the caller's
// line both ways of opening it, DOS names.
#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/sim/machine.h"

namespace {

TEST(SimMachine, ClockCrossesMidnightIntoTheNextDate) {
  sim::Machine m;
  m.SetClock(23, 59, 58.6);
  m.SetDate(12, 31, 1999);
  auto& clock = m.platform().clock;
  EXPECT_EQ(clock.TimeOfDay(), "23:59:59");
  EXPECT_EQ(clock.Date(), "12-31-1999");
  m.Run([&](platform::Platform& p) { p.clock.Idle(2.0); });
  EXPECT_NEAR(clock.SecondsSinceMidnight(), 0.6, 1e-6);
  EXPECT_EQ(clock.Date(), "01-01-2000");
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 2.0);
}

// Idle takes a deadline in elapsed seconds, not a length of time. Idle(10) returns at 3 because a
// key arrives then, so a caller has to look at the clock and wait again. ReadKey gives an empty
// string when no key is waiting.
TEST(SimMachine, IdleStopsAtTheNextEventAndAlwaysMoves) {
  sim::Machine m;
  m.LocalKey(3, "a");
  m.Run([&](platform::Platform& p) {
    p.clock.Idle(10);
    EXPECT_DOUBLE_EQ(p.clock.Elapsed(), 3);
    EXPECT_EQ(p.keyboard.ReadKey(), "a");
    EXPECT_EQ(p.keyboard.ReadKey(), "");
    p.clock.Idle(3);  // a deadline already reached still moves one small step
    EXPECT_GT(p.clock.Elapsed(), 3);
  });
}

// The loop has no way out of its own and no event is scripted, so only the limit of 500 seconds
// can end it. Run reports that by throwing.
TEST(SimMachine, RunPastItsLimitFailsInsteadOfHanging) {
  sim::Machine m;
  EXPECT_THROW(m.Run(
                   [](platform::Platform& p) {
                     for (;;) p.clock.Idle(p.clock.Elapsed() + 100);
                   },
                   500),
               std::runtime_error);
}

// The line settings stay at their defaults; only the own driver's way sets them here.
platform::LineRequest ViaFossil(int com) {
  platform::LineRequest request;
  request.com = com;
  request.fossil = true;
  return request;
}

platform::LineRequest OwnDriver(int com, platform::LineSettings settings) {
  platform::LineRequest request;
  request.com = com;
  request.settings = settings;
  return request;
}

// Only COM2 has a caller, so opening COM1 must fail with a reason, and the same line object can
// still open COM2 afterwards.
TEST(CallerLine, TheFossilsWayOpensABoundPortAndMovesBytesBothWays) {
  sim::Machine m;
  m.AttachCaller({.com = 2});
  m.CallerSends(1, "hi");
  m.Run([&](platform::Platform& p) {
    platform::CallerLine& line = p.line;
    std::string error;
    EXPECT_FALSE(line.Open(ViaFossil(1), error)) << "COM1 has no caller";
    EXPECT_EQ(error, "COM1 is not bound on this machine");
    ASSERT_TRUE(line.Open(ViaFossil(2), error)) << error;
    EXPECT_EQ(line.Peek(), -1);
    EXPECT_TRUE(line.Carrier());
    p.clock.Idle(5);
    // Peek leaves the byte in place: the Take after it still returns 'h'. With nothing waiting,
    // Peek gives -1.
    EXPECT_EQ(line.Peek(), 'h');
    EXPECT_EQ(line.Take(1), "h");
    EXPECT_EQ(line.Take(1), "i");
    line.Send('X');
    EXPECT_TRUE(line.Carrier());
    EXPECT_FALSE(line.AllSent()) << "a carrier look sends nothing";
    // Sent bytes leave only as the clock moves, so X is still pending until this wait.
    p.clock.Idle(6);
    EXPECT_TRUE(line.AllSent()) << "all sent once the line took it";
    line.SetDtr(false);
    EXPECT_FALSE(line.Carrier()) << "the modem hangs up with DTR";
    line.Close();
    line.Send('Y');
  });
  // RemoteBytes has what the door sent, LineBytes what really went out. Y was sent after Close, so
  // it is in the first only.
  EXPECT_EQ(m.RemoteBytes(), "XY");
  EXPECT_EQ(m.LineBytes(), "X") << "nothing leaves on a line the door let go";
  EXPECT_EQ(m.CallerScreen().Row(1), "X");
  EXPECT_TRUE(m.TranscriptHas("open COM1 fossil failed: COM1 is not bound on this machine"));
  EXPECT_TRUE(m.TranscriptHas("open COM2 fossil @0.00"));
  EXPECT_TRUE(m.TranscriptHas("dtr 0 @6.00"));
  EXPECT_TRUE(m.TranscriptHas("close @6.00"));
}

TEST(CallerLine, AMachineWithoutAFossilRefusesOnlyTheFossilsWay) {
  sim::Machine m;
  m.AttachCaller({.com = 1});
  m.SetFossilInstalled(false);
  m.Run([&](platform::Platform& p) {
    std::string error;
    EXPECT_FALSE(p.line.Open(ViaFossil(1), error));
    EXPECT_EQ(error, "no FOSSIL driver on this machine");
    EXPECT_TRUE(p.line.Open(OwnDriver(1, {2400, 'N', 8, 1}), error)) << error;
  });
  EXPECT_TRUE(m.TranscriptHas("open COM1 2400 N81 @0.00"));
}

// The whole transcript is compared, so an extra step or a changed order fails too. Opening raises
// DTR and then RTS.
TEST(CallerLine, TheDoorsOwnWayRaisesDtrAndRtsAndClosingKeepsDtr) {
  sim::Machine m;
  m.AttachCaller({.com = 1});
  m.CallerSends(1, "abc");
  m.Run([&](platform::Platform& p) {
    platform::CallerLine& line = p.line;
    std::string error;
    ASSERT_TRUE(line.Open(OwnDriver(1, {9600, 'E', 7, 2}), error)) << error;
    EXPECT_TRUE(line.Carrier());
    // The wait ends at 1, when the bytes come, which is why the later steps are stamped @1.00.
    p.clock.Idle(2);  // to the caller's bytes at 1
    EXPECT_EQ(line.Waiting(), 3);
    EXPECT_EQ(line.Take(2), "ab");
    line.Send('!');
    // Take(2) left one byte, 'c', and that is what the purge drops.
    line.Purge();
    EXPECT_EQ(line.Waiting(), 0) << "what arrived unread is dropped";
    line.Send('?');
    line.Drain();
    line.SetRts(false);
    line.Close();
  });
  EXPECT_EQ(m.LineBytes(), "!?") << "what the line took at once had left before the purge";
  EXPECT_EQ(m.Transcript(),
            (std::vector<std::string>{"open COM1 9600 E72 @0.00", "dtr 1 @0.00", "rts 1 @0.00",
                                      "purge @1.00", "drain @1.00", "rts 0 @1.00", "close @1.00"}));
  // The one change is the raise at opening. Close adds none, so DTR is still up after it.
  ASSERT_EQ(m.DtrChanges().size(), 1u);
  EXPECT_TRUE(m.DtrChanges()[0].raised);
}

// Names are matched to what is on disk without regard to case, and the result has the disk's
// spelling. A name with no match, such as the log's, is kept as given under the root.
TEST(DosNames, DriveDroppedBackslashesTurnedAndCaseIgnored) {
  sim::Machine m;
  m.WriteFile("bbs/Node1/dorinfo1.def", "x");
  const std::string root = m.directory();
  EXPECT_EQ(platform::ResolveDosName(root, "C:\\BBS\\NODE1\\DORINFO1.DEF"),
            root + "/bbs/Node1/dorinfo1.def");
  EXPECT_EQ(platform::ResolveDosName(root, "TALKDOO1.LOG"), root + "/TALKDOO1.LOG");
  platform::DosFiles files(root);
  EXPECT_TRUE(files.Exists("c:\\bbs\\node1\\DORINFO1.def"));
  // A directory does not count as an existing file, and reading one fails with its own error text.
  EXPECT_FALSE(files.Exists("C:\\BBS"));
  std::string bytes, error;
  EXPECT_FALSE(files.ReadText("C:\\BBS", 100, bytes, error));
  EXPECT_EQ(error, "is a directory");
}

}  // namespace
