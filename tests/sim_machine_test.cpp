// The simulated machine and the shared platform code under it: the FOSSIL
// emulator, the serial driver, the UART registers, DOS names.
#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/serial_ports.h"
#include "platform/sim/machine.h"

namespace {

TEST(SimMachine, ClockCrossesMidnightIntoTheNextDate) {
  sim::Machine m;
  m.SetClock(23, 59, 58.6);
  m.SetDate(12, 31, 1999);
  auto& clock = m.platform().clock;
  // The text is rounded to the nearest second, so 58.6 shows as 59.
  EXPECT_EQ(clock.TimeOfDay(), "23:59:59");
  EXPECT_EQ(clock.Date(), "12-31-1999");
  // Two seconds after 23:59:58.6 is 0.6 seconds past midnight. The elapsed time runs on through
  // midnight and reads 2.0.
  m.Run([&](platform::Platform& p) { p.clock.Idle(2.0); });
  EXPECT_NEAR(clock.SecondsSinceMidnight(), 0.6, 1e-6);
  EXPECT_EQ(clock.Date(), "01-01-2000");
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 2.0);
}

TEST(SimMachine, IdleStopsAtTheNextEventAndAlwaysMoves) {
  sim::Machine m;
  m.LocalKey(3, "a");
  m.Run([&](platform::Platform& p) {
    // The argument is a deadline in elapsed seconds, not a duration. The key due at 3 ends the
    // wait early, so a loop that polls for keys sees it on time.
    p.clock.Idle(10);
    EXPECT_DOUBLE_EQ(p.clock.Elapsed(), 3);
    EXPECT_EQ(p.keyboard.ReadKey(), "a");
    EXPECT_EQ(p.keyboard.ReadKey(), "");
    p.clock.Idle(3);  // a deadline already reached still moves one small step
    EXPECT_GT(p.clock.Elapsed(), 3);
  });
}

TEST(SimMachine, RunPastItsLimitFailsInsteadOfHanging) {
  sim::Machine m;
  EXPECT_THROW(m.Run(
                   [](platform::Platform& p) {
                     // Each turn asks for 100 seconds more, so the limit of 500 is passed after a
                     // few turns and Run throws out of the endless loop.
                     for (;;) p.clock.Idle(p.clock.Elapsed() + 100);
                   },
                   500),
               std::runtime_error);
}

// The driver counts ports from 0, so the caller on COM2 is port 1 here, in the transcript too.
// Nothing can be read until simulated time reaches the second at which the caller sends.
TEST(FossilEmulator, AnswersOnABoundPortAndMovesBytesBothWays) {
  sim::Machine m;
  m.AttachCaller({.com = 2});
  m.CallerSends(1, "hi");
  m.Run([&](platform::Platform& p) {
    auto& f = p.fossil;
    EXPECT_EQ(f.Initialize(0), 0) << "COM1 has no caller";
    EXPECT_EQ(f.Initialize(1), platform::kFossilPresent);
    EXPECT_EQ(f.Peek(1), platform::kFossilNothing);
    EXPECT_EQ(f.Status(1) & 0x80, 0x80) << "carrier";
    p.clock.Idle(5);
    // Peek leaves the byte in place, so the Receive after it returns the same 'h'.
    EXPECT_EQ(f.Peek(1), 'h');
    EXPECT_EQ(f.Receive(1), 'h');
    EXPECT_EQ(f.Receive(1), 'i');
    // Transmit only queues the byte. Simulated time has to pass before the line takes it and the
    // "all sent" bit, 0x4000, comes on.
    f.Transmit(1, 'X');
    EXPECT_EQ(f.Status(1) & 0x6000, 0x2000) << "room, not all sent: the status sends nothing";
    p.clock.Idle(6);
    EXPECT_EQ(f.Status(1) & 0x4000, 0x4000) << "all sent once the line took it";
    f.SetDtr(1, false);
    EXPECT_EQ(f.Status(1) & 0x80, 0) << "the modem hangs up with DTR";
  });
  EXPECT_EQ(m.RemoteBytes(), "X");
  EXPECT_EQ(m.CallerScreen().Row(1), "X");
  EXPECT_TRUE(m.TranscriptHas("fossil init 1 -> 1954"));
  EXPECT_TRUE(m.TranscriptHas("dtr 0"));
}

TEST(FossilEmulator, ScriptedRefusalAndReceiveErrors) {
  sim::Machine m;
  m.AttachCaller({.com = 1});
  m.SetFossilInitAnswer(0x0400);
  m.Run([&](platform::Platform& p) { EXPECT_EQ(p.fossil.Initialize(0), 0x0400); });
  sim::Machine n;
  n.AttachCaller({.com = 1});
  n.FailNextFossilReceives(1);
  n.CallerSends(0, "ab");
  n.Run([&](platform::Platform& p) {
    ASSERT_EQ(p.fossil.Initialize(0), platform::kFossilPresent);
    // An error shows in the high byte, which is zero for a received character. The failed call
    // still uses up 'a', so the next one returns 'b'.
    EXPECT_NE(p.fossil.Receive(0) & 0xFF00, 0);
    EXPECT_EQ(p.fossil.Receive(0), 'b');
  });
}

// The zeros in the refused rows are fillers and are not compared. A refusal has to bring an error
// text instead.
TEST(DeviceText, ParsesTheDriversSettingsAndRefusesWhatItCannotSet) {
  struct Case {
    std::string text;
    bool ok;
    long speed;
    char parity;
    int data, stop;
  } cases[] = {
      {"COM1:2400,N,8,1,CD,CS,DS,DT", true, 2400, 'N', 8, 1},
      {"COM4:115200,E,7,2,CD0,CS0,DS0,DT", true, 115200, 'E', 7, 2},
      {"COM2:2401,N,8,1,CD,CS,DS,DT", false, 0, 0, 0, 0},
      {"COM2:2400,X,8,1", false, 0, 0, 0, 0},
      {"COM2:2400,N,9,1", false, 0, 0, 0, 0},
      {"COM2:2400,N,8,3", false, 0, 0, 0, 0},
      {"COM5:2400,N,8,1", false, 0, 0, 0, 0},
      {"COM1:2400,N,8,1,ZZ", false, 0, 0, 0, 0},
      {"COM1:2400", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int com = 0;
    platform::LineSettings s;
    std::string error;
    EXPECT_EQ(platform::ParseDeviceText(c.text, com, s, error), c.ok) << c.text << ": " << error;
    if (c.ok) {
      EXPECT_EQ(s.speed, c.speed) << c.text;
      EXPECT_EQ(s.parity, c.parity) << c.text;
      EXPECT_EQ(s.dataBits, c.data) << c.text;
      EXPECT_EQ(s.stopBits, c.stop) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(SerialDriver, OpenRaisesDtrAndRtsAndCloseKeepsDtr) {
  sim::Machine m;
  m.AttachCaller({.com = 1});
  m.CallerSends(1, "abc");
  m.Run([&](platform::Platform& p) {
    std::string error;
    auto channel = p.serial.Open("COM1:9600,N,8,1,CD,CS,DS,DT", error);
    // A failed open must end the run here, before the channel is used.
    ASSERT_TRUE(channel) << error;
    // 0x3FC is COM1's modem control register, with DTR in bit 0 and RTS in bit 1. 0x3FE is its
    // modem status register, where bit 7 is carrier.
    EXPECT_EQ(p.ports.In(0x3FC) & 0x03, 0x03);
    EXPECT_EQ(p.ports.In(0x3FE) & 0x80, 0x80);
    p.clock.Idle(2);
    EXPECT_EQ(channel->Waiting(), 3);
    EXPECT_EQ(channel->Read(2), "ab");
    channel->Write('!');
    // Closing right after a write must not lose the byte: the caller still receives "!".
    channel->Close();
    EXPECT_EQ(p.ports.In(0x3FC) & 0x03, 0x01) << "DTR stays, RTS drops";
  });
  EXPECT_EQ(m.RemoteBytes(), "!");
  // A single change, upwards, means that Close did not drop DTR even for a moment.
  ASSERT_EQ(m.DtrChanges().size(), 1u);
  EXPECT_TRUE(m.DtrChanges()[0].raised);
}

TEST(DosNames, DriveDroppedBackslashesTurnedAndCaseIgnored) {
  sim::Machine m;
  // The mixed case on disk matters: "NODE1" has to find "Node1", and the result must carry the
  // spelling on disk.
  m.WriteFile("bbs/Node1/dorinfo1.def", "x");
  const std::string root = m.directory();
  EXPECT_EQ(platform::ResolveDosName(root, "C:\\BBS\\NODE1\\DORINFO1.DEF"),
            root + "/bbs/Node1/dorinfo1.def");
  // A name that matches nothing keeps its own spelling, so a new file can be created under it.
  EXPECT_EQ(platform::ResolveDosName(root, "TALKDOO1.LOG"), root + "/TALKDOO1.LOG");
  platform::DosFiles files(root);
  EXPECT_TRUE(files.Exists("c:\\bbs\\node1\\DORINFO1.def"));
  // The directory is there, but only a file counts as existing.
  EXPECT_FALSE(files.Exists("C:\\BBS"));
  std::string bytes, error;
  EXPECT_FALSE(files.ReadText("C:\\BBS", 100, bytes, error));
  EXPECT_EQ(error, "is a directory");
}

}  // namespace
