// Driver modes at start-up, the line each opens, the device text and the
// drop file's settings, and the FOSSIL housekeeping.
#include "door/comm/drivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/comm/input.h"
#include "door/comm/modem.h"
#include "door/comm/output.h"
#include "door/comm/serial_mode.h"
#include "door/screen/ansi.h"
#include "door/session/exits.h"
#include "door/session/start_up.h"
#include "tests/door_rig.h"

namespace {

using door_test::Drive;
using Rig = door_test::DoorRig;
using sim::Escaped;

// CommInit is expected to log this when the Session asked for no FOSSIL: in serial and local mode
// alike, and also where no channel can be opened. A FOSSIL that was asked for and refused gets
// other words, so the log tells the two cases apart.
const std::string kOverridden =
    "FOSSIL overridden or Not Present.  Normal Comm Routines activated!";

// The sysop's screen is written through the console (which is given the bell)
// or, in FOSSIL mode, through the FOSSIL's screen service (which is not).
bool LocalSideIsConsole(Rig& r, door::Door& d) {
  // The size is taken first so that only what the bell adds is compared; the screen may already
  // hold the banner. The probe itself writes to the sysop's screen, so a test that compares
  // LocalBytes from the start must do so before calling this.
  const std::size_t before = r.machine.LocalBytes().size();
  r.Run([&] { door::LocalChar(d, '\a'); });
  return r.machine.LocalBytes().substr(before) == "\a";
}

// One start-up and what it must leave behind. The fields up to baud set the machine and Session
// up, the rest are expectations. A row that leaves opens empty expects no line at all, and the
// test derives the expected lineOpen from that.
struct ModeCase {
  const char* name;
  Drive setup;
  int com;
  bool programB = false;
  bool fossilSwitch = false;  // program B with FOSSIL line -1
  bool noFossil = false;      // the machine has no FOSSIL
  float baud = 2400;
  std::string log;
  std::vector<std::string> opens = {};  // the line's open records
  int comPort;
  int fossilFlag = 0;
  bool console = true;  // the bell shows on the sysop's screen (not in FOSSIL mode)
};

// Each row runs the whole of CommInit on a machine of its own, then checks the log, the line's
// open records, the sysop's side and the Session fields that CommInit may have rewritten.
TEST(Drivers, CommInitChoosesDriverModeLogsAndOpensChannels) {
  const std::vector<ModeCase> cases = {
      {.name = "FossilAnswers",
       .setup = Drive::Fossil,
       .com = 2,
       .log = "FOSSIL present and ACTIVATED!",
       .opens = {"open COM2 fossil @0.00"},
       .comPort = 1,
       .fossilFlag = -1,
       .console = false},
      {.name = "FossilRefuses",
       .setup = Drive::Fossil,
       .com = 2,
       .noFossil = true,
       .log = "Fossil Not Active.  Normal Comm routines used!",
       .opens = {"open COM2 fossil failed: no FOSSIL driver on this machine",
                 "open COM2 2400 N81 @0.00"},
       .comPort = 2},
      {.name = "Serial",
       .setup = Drive::Serial,
       .com = 1,
       .baud = 9600,
       .log = kOverridden,
       .opens = {"open COM1 9600 N81 @0.00"},
       .comPort = 1},
      {.name = "Local", .setup = Drive::Local, .com = 0, .log = kOverridden, .comPort = 0},
      {.name = "ProgramBUsesTheFossilAsAsked",
       .setup = Drive::Fossil,
       .com = 1,
       .programB = true,
       .fossilSwitch = true,
       .log = "FOSSIL present and ACTIVATED!",
       .opens = {"open COM1 fossil @0.00"},
       .comPort = 0,
       .fossilFlag = -1,
       .console = false},
      {.name = "SpeedZeroOpensNoSerialChannel",
       .setup = Drive::Serial,
       .com = 1,
       .baud = 0,
       .log = kOverridden,
       .comPort = 1},
      {.name = "ComAboveFourOpensNoSerialChannel",
       .setup = Drive::Serial,
       .com = 5,
       .log = kOverridden,
       .comPort = 5},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    // The rows for local mode (0) and COM5 run without a caller.
    if (c.com >= 1 && c.com <= 4) r.AttachCaller(c.com);
    if (c.noFossil) r.machine.SetFossilInstalled(false);
    door::Door& d = r.MakeDoor(c.setup, c.com, c.programB);
    d.session.BaudRate = c.baud;
    // MakeDoor has already called ChooseMode through SetDrive, so a flag set afterwards is
    // followed by the same call, to have the mode agree with the Session before CommInit reads it.
    if (c.fossilSwitch) {
      d.session.FossilFlag = -1;
      door::ChooseMode(d);
    }
    int drawnAfterBanner = 0;
    // The variant's own hook is replaced by a counter. It must run exactly once whichever driver
    // is chosen, also when a refused FOSSIL makes CommInit go on to a second one.
    d.variant.afterBanner = [&](door::Door&) { ++drawnAfterBanner; };

    // Run gives true when the step ended the process, so false here means that CommInit came back,
    // even with no channel to open.
    EXPECT_FALSE(r.Run([&] { door::CommInit(d); }));

    EXPECT_EQ(r.Log(), std::vector<std::string>{c.log});
    EXPECT_EQ(r.Effects("open"), c.opens);
    // In the rows that have open records the last one is a success: the refused FOSSIL leaves a
    // failed record first, then the serial open that sets lineOpen.
    EXPECT_EQ(d.lineOpen, !c.opens.empty());
    EXPECT_EQ(LocalSideIsConsole(r, d), c.console);
    // SetDrive stores the port counted from 0 for a FOSSIL and from 1 for the serial driver. COM2
    // therefore starts as 1 and stays 1 when the FOSSIL answers, but must become 2, with
    // FossilFlag back at 0, when it refuses and the serial driver takes over.
    EXPECT_EQ(d.session.ComPort, c.comPort);
    EXPECT_EQ(d.session.FossilFlag, c.fossilFlag);
    EXPECT_EQ(drawnAfterBanner, 1);
  }
}

TEST(Drivers, FossilFoundShowsItsWordsOnTheLocalScreenOnly) {
  const std::string blink =
      door::ColorSequence(door::AttrBlink, door::AttrBold, door::Red, door::Black);
  const std::string normal =
      door::ColorSequence(door::AttrNormal, door::AttrNormal, door::White, door::Black);
  struct Case {
    int graphics;
    std::string remote, local;
  };
  // With graphics on, both sides get the colour changes but the words go to the sysop alone, so
  // the caller's sequences stand back to back. With graphics off no colour is sent, and the words
  // remain on the local side only.
  const std::vector<Case> cases = {
      {1, blink + normal, blink + "FOSSIL FOUND!\r\n" + normal},
      {0, "", "FOSSIL FOUND!\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graphics);
    Rig r;
    r.AttachCaller(2);
    door::Door& d = r.MakeDoor(Drive::Fossil, 2);
    d.session.Graphics = static_cast<std::int16_t>(c.graphics);
    d.variant.afterBanner = nullptr;
    r.Run([&] { door::CommInit(d); });

    // Only the first bytes are compared, as CommInit goes on to write the banner after them. The
    // search below covers the whole output, so the words may not reach the caller later either.
    EXPECT_EQ(Escaped(r.machine.RemoteBytes().substr(0, c.remote.size())), Escaped(c.remote));
    EXPECT_EQ(r.machine.RemoteBytes().find("FOSSIL FOUND"), std::string::npos);
    EXPECT_EQ(Escaped(r.machine.LineBytes().substr(0, c.remote.size())), Escaped(c.remote))
        << "the purge that follows must not take back what was sent";
    EXPECT_EQ(Escaped(r.machine.LocalBytes().substr(0, c.local.size())), Escaped(c.local));
    // COM2 opened the FOSSIL's way (its port 1), then both buffers purged.
    EXPECT_EQ(r.Effects("open"), std::vector<std::string>{"open COM2 fossil @0.00"});
    EXPECT_EQ(r.Effects("purge"), std::vector<std::string>{"purge @0.00"});
  }
}

TEST(Drivers, RefusedFossilRingsTwiceOnTheConsoleAndFallsBackToSerial) {
  Rig r;
  r.AttachCaller(2);
  r.machine.SetFossilInstalled(false);
  door::Door& d = r.MakeDoor(Drive::Fossil, 2);
  d.variant.afterBanner = nullptr;
  r.Run([&] { door::CommInit(d); });

  // The bells at both ends are part of the check: the console passes them on, while the FOSSIL's
  // screen service would not show them.
  const std::string message = "\aCannot Initialize FOSSIL!!\a\r\n";
  EXPECT_EQ(Escaped(r.machine.LocalBytes().substr(0, message.size())), Escaped(message));
  EXPECT_EQ(r.machine.RemoteBytes().find("Cannot"), std::string::npos);
  const auto& t = r.machine.Transcript();
  const auto init =
      std::find(t.begin(), t.end(), "open COM2 fossil failed: no FOSSIL driver on this machine");
  const auto open = std::find(t.begin(), t.end(), "open COM2 2400 N81 @0.00");
  // Both records must be found before their places are compared, since a missing one would give
  // the end of the transcript and make the order meaningless. The refusal has to come before the
  // serial open.
  ASSERT_NE(init, t.end());
  ASSERT_NE(open, t.end());
  EXPECT_LT(init, open);
  // From here on the caller is reached through the door's own driver.
  r.machine.Run([&](platform::Platform&) { door::SendText(d, "hi", 0); });
  EXPECT_NE(r.machine.RemoteBytes().find("hi"), std::string::npos);
}

TEST(Drivers, DeviceTextNamesPortSpeedAndFraming) {
  Rig r;
  struct Case {
    int com;
    float baud;
    std::string params;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1, 2400, "N,8,1", "COM1:2400,N,8,1,CD,CS,DS,DT"},
      {2, 9600, "E,7,1", "COM2:9600,E,7,1,CD,CS,DS,DT"},
      {4, 115200, "N,8,2", "COM4:115200,N,8,2,CD,CS,DS,DT"},
      // A bare-speed drop file line: the usual framing.
      {3, 19200, "", "COM3:19200,N,8,1,CD,CS,DS,DT"},
      // Blanks and tabs around the parameters, as BBS packages write them.
      {1, 38400, "N,8,1 ", "COM1:38400,N,8,1,CD,CS,DS,DT"},
      {2, 2400, "N, 8, 1", "COM2:2400,N,8,1,CD,CS,DS,DT"},
      {1, 9600, " E ,\t7\t, 2", "COM1:9600,E,7,2,CD,CS,DS,DT"},
  };
  for (const Case& c : cases) {
    // The rig is shared, but MakeDoor replaces its door on each pass, so this reference holds for
    // one row only. No line is opened; DeviceText works from the Session alone.
    door::Door& d = r.MakeDoor(Drive::Serial, c.com);
    d.session.BaudRate = c.baud;
    d.session.LineParams = c.params;
    EXPECT_EQ(door::DeviceText(d), c.text);
  }
}

// The line's settings as the drop file gives them, and those the door's own
// driver cannot set, refused with the reason the sysop is shown.
TEST(Drivers, SerialSettingsComeFromTheDropFilesSpeedAndParameters) {
  struct Case {
    float baud;
    std::string params;
    std::string error;  // "" when the settings are taken
    platform::LineSettings settings;
  };
  // The parameters are read together with the fixed tail of the device text. For "N,8" that gives
  // N,8,CD,CS,DS,DT, so CD lands in the place of the stop bits and is named in the error. Small
  // letters are taken as capitals ("e" gives 'E'), and known options after the stop bits are
  // accepted.
  const std::vector<Case> cases = {
      {2400, "N,8,1", "", {2400, 'N', 8, 1}},
      {115200, "e, 7, 2", "", {115200, 'E', 7, 2}},
      {19200, "", "", {19200, 'N', 8, 1}},
      {9600, "N,8,1,RS,CD0", "", {9600, 'N', 8, 1}},
      {2401, "N,8,1", "speed 2401 is not supported", {}},
      {2400.5f, "N,8,1", "speed '2400.5' is not a number", {}},
      {2400, "X,8,1", "parity 'X' is not N, E, O, M or S", {}},
      {2400, "N,9,1", "data bits '9' are not 5 to 8", {}},
      {2400, "N,8,3", "stop bits '3' are not 1 or 2", {}},
      {2400, "N,8", "stop bits 'CD' are not 1 or 2", {}},
      {2400, "N,8,1,ZZ", "option 'ZZ' is not known", {}},
  };
  Rig r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    door::Door& d = r.MakeDoor(Drive::Serial, 1);
    d.session.BaudRate = c.baud;
    d.session.LineParams = c.params;
    platform::LineSettings got;
    std::string error;
    EXPECT_EQ(door::SerialSettings(d, got, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    // Refused rows carry empty settings, so there is nothing to compare beyond the error text.
    if (!c.error.empty()) continue;
    EXPECT_EQ(got.speed, c.settings.speed);
    EXPECT_EQ(got.parity, c.settings.parity);
    EXPECT_EQ(got.dataBits, c.settings.dataBits);
    EXPECT_EQ(got.stopBits, c.settings.stopBits);
  }
}

TEST(Drivers, OpenPortsOpensTheDropFilesComAndReopensAfterClosing) {
  for (int com = 1; com <= 4; ++com) {
    SCOPED_TRACE(com);
    Rig r;
    r.AttachCaller(com);
    door::Door& d = r.OpenDoor(Drive::Serial, com);
    const std::string open = "open COM" + std::to_string(com) + " 2400 N81 @0.00";
    EXPECT_EQ(r.Effects("open"), std::vector<std::string>{open});
    EXPECT_TRUE(d.lineOpen);

    door::ClosePorts(d);
    EXPECT_FALSE(d.lineOpen);
    // The sysop's screen stays while the port is given up (the shell's
    // messages are shown then).
    EXPECT_TRUE(LocalSideIsConsole(r, d));

    r.Run([&] { door::OpenPorts(d); });
    r.Run([&] { door::OpenPorts(d); });  // a second open closes the first
    // Effects picks out one kind of record at a time; here the order between kinds matters, so the
    // transcript is walked once and the first word of each record kept.
    std::vector<std::string> steps;
    for (const std::string& e : r.machine.Transcript()) {
      const std::string word = e.substr(0, e.find(' '));
      if (word == "open" || word == "drain" || word == "close") steps.push_back(word);
    }
    // The first open is OpenDoor's, the next drain and close are ClosePorts'. The first OpenPorts
    // after that only opens, as nothing is open; the second finds the line open and so drains and
    // closes it before opening again. Draining first lets waiting output go out before the port is
    // given up.
    EXPECT_EQ(steps, (std::vector<std::string>{"open", "drain", "close", "open", "drain", "close",
                                               "open"}));
    EXPECT_TRUE(d.lineOpen);
    EXPECT_TRUE(LocalSideIsConsole(r, d));
  }
}

TEST(Drivers, ClosingTheSerialChannelLeavesDtrRaised) {
  Rig r;
  r.AttachCaller(1);
  door::Door& d = r.OpenDoor(Drive::Serial, 1);
  // Opening must have raised DTR, and the list must not be empty before back() is used on it. Many
  // modems hang up when DTR drops, so closing the port has to leave it raised for the caller to
  // stay connected.
  ASSERT_FALSE(r.machine.DtrChanges().empty());
  EXPECT_TRUE(r.machine.DtrChanges().back().raised);
  door::ClosePorts(d);
  EXPECT_TRUE(r.machine.DtrChanges().back().raised);
}

TEST(Drivers, UnopenableSerialChannelIsReportedLoggedAndEndsInOrder) {
  struct Case {
    const char* name;
    float baud;
    std::string failure;  // scripted driver refusal, "" the real check
    std::string device;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"DeviceBusy", 2400, "device busy", "COM1:2400,N,8,1,CD,CS,DS,DT", "device busy"},
      {"SpeedNotInTable", 2401, "", "COM1:2401,N,8,1,CD,CS,DS,DT", "speed 2401 is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.AttachCaller(1);
    // The refusal must be scripted before OpenPorts runs. The other row needs none: its speed of
    // 2401 is turned down by the check of the settings.
    if (!c.failure.empty()) r.machine.FailLineOpen(c.failure);
    door::Door& d = r.MakeDoor(Drive::Serial, 1);
    d.session.BaudRate = c.baud;

    // An open that fails must not return to the door; the run ends in order, which is why the exit
    // line with the user's name follows the reason in the log.
    EXPECT_TRUE(r.Run([&] { door::OpenPorts(d); }));

    const std::string screen = r.machine.LocalBytes();
    EXPECT_NE(screen.find(c.device), std::string::npos) << Escaped(screen);
    EXPECT_NE(screen.find(c.reason), std::string::npos) << Escaped(screen);
    const std::vector<std::string> log = r.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Cannot open " + c.device + ": " + c.reason);
    EXPECT_EQ(log[1], "JOHN DOE Exited Door.");
    EXPECT_TRUE(r.machine.RemoteBytes().empty());  // no line, nothing to the caller
  }
}

TEST(Drivers, LongOpenFailureLogLineIsCutToOneRecord) {
  Rig r;
  r.AttachCaller(1);
  door::Door& d = r.MakeDoor(Drive::Serial, 1);
  // "Cannot open COM1:2400,N,8,1," takes 28 characters, so with the 60 X's the line reaches 88
  // before the tail is added. Cut to 78, it keeps 50 of them.
  d.session.LineParams = "N,8,1," + std::string(60, 'X');
  EXPECT_TRUE(r.Run([&] { door::OpenPorts(d); }));
  const std::vector<std::string> log = r.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].size(), 78u);
  EXPECT_EQ(log[0].rfind("Cannot open COM1:2400,N,8,1,XXX", 0), 0u);
  // The screen keeps the whole text.
  EXPECT_NE(r.machine.LocalBytes().find(std::string(60, 'X')), std::string::npos);
}

TEST(Drivers, PurgeBuffersPurgesAFossilsLineAndSparesTheDoorsOwn) {
  struct Case {
    Drive setup;
    std::vector<std::string> purges;
    int waiting;  // bytes still there to read
  };
  // The caller's three bytes are lost to the FOSSIL's purge, but still wait on the door's own
  // line. Local mode opens no line, so nothing waits there although the caller sent the same
  // bytes.
  for (const Case& c : {Case{Drive::Fossil, {"purge @0.00"}, 0}, Case{Drive::Serial, {}, 3},
                        Case{Drive::Local, {}, 0}}) {
    SCOPED_TRACE(door_test::DriveName(c.setup));
    Rig r;
    r.AttachCaller(1);
    r.machine.CallerSends(0, "abc");
    door::Door& d = r.OpenDoor(c.setup, 1);
    r.Run([&] { door::PurgeBuffers(d); });
    EXPECT_EQ(r.Effects("purge"), c.purges);
    EXPECT_EQ(r.machine.platform().line.Waiting(), c.waiting);
  }
}

TEST(Drivers, FossilDeinitReleasesPortResetsLocalColourAndSwitchesCallerOff) {
  for (const Drive setup : {Drive::Fossil, Drive::Serial}) {
    SCOPED_TRACE(door_test::DriveName(setup));
    Rig r;
    r.AttachCaller(1);
    door::Door& d = r.OpenDoor(setup, 1);
    // Both sizes are taken after the door is open, so that the checks below see only what
    // FossilDeinit writes: a colour reset for the sysop, nothing for the caller.
    const std::size_t remoteBefore = r.machine.RemoteBytes().size();
    const std::size_t localBefore = r.machine.LocalBytes().size();
    r.Run([&] { door::FossilDeinit(d); });

    // The FOSSIL sends what it holds and lets the line go; the door's own
    // driver keeps it until it closes the port.
    const std::vector<std::string> released = {"drain @0.00", "close @0.00"};
    std::vector<std::string> steps = r.Effects("drain");
    for (const std::string& e : r.Effects("close")) steps.push_back(e);
    EXPECT_EQ(steps, setup == Drive::Fossil ? released : std::vector<std::string>{});
    // A serial line stays open here and is left for ClosePorts, yet RemoteOn is cleared in both
    // modes.
    EXPECT_EQ(d.lineOpen, setup == Drive::Serial);
    EXPECT_EQ(r.machine.RemoteBytes().size(), remoteBefore);
    EXPECT_EQ(
        Escaped(r.machine.LocalBytes().substr(localBefore)),
        Escaped(door::ColorSequence(door::AttrNormal, door::AttrNormal, door::White, door::Black)));
    EXPECT_EQ(d.session.RemoteOn, 0);
  }
}

// Serial mode whose drop file gives no usable channel works as local mode on
// the caller's side.
TEST(Drivers, SerialModeWithoutChannelLeavesCallerSideAlone) {
  struct Case {
    const char* name;
    int com;
    float baud;
  };
  for (const Case& c : std::vector<Case>{{"SpeedZero", 1, 0}, {"ComFive", 5, 2400}}) {
    SCOPED_TRACE(c.name);
    Rig r;
    // The machine has a caller on COM1 without carrier and with bytes to send. Had the door opened
    // that line, CarrierCheck could end the run and GetRemoteChar could return a "z".
    r.AttachCaller(1, /*carrier=*/false);
    r.machine.CallerSends(0, "zz");
    r.machine.LocalKey(3, "k");
    door::Door& d = r.MakeDoor(Drive::Serial, c.com);
    d.session.BaudRate = c.baud;
    std::string key, reply;
    // The steps run in one go, as a door would take them. With no channel each one on the caller's
    // side must do nothing and return, leaving GetKey to wait for the sysop's key.
    const bool ended = r.Run([&] {
      door::OpenPorts(d);
      door::SendText(d, "hello", 1);
      door::CarrierCheck(d);  // no carrier on COM1, yet nothing to watch
      door::HangUp(d);
      door::GetRemoteChar(d, reply);
      key = door::GetKey(d);
    });
    EXPECT_FALSE(ended);
    EXPECT_FALSE(d.lineOpen);
    EXPECT_TRUE(r.machine.RemoteBytes().empty());
    // The text still reaches the sysop's screen, and the 1 given to SendText ends it with a line
    // break.
    EXPECT_EQ(Escaped(r.machine.LocalBytes()), Escaped("hello\r\n"));
    EXPECT_TRUE(r.Effects("open").empty());
    EXPECT_TRUE(r.machine.DtrChanges().empty());
    EXPECT_EQ(reply, "");
    EXPECT_EQ(key, "k");
    EXPECT_EQ(d.session.KeySource, door::KeyFrom::Sysop);
    // The sysop's key comes at 3 seconds, so this time shows that GetKey returned on it and that
    // the earlier steps did not hold the door up past that.
    EXPECT_NEAR(r.machine.Now(), 3.0, 0.05);
  }
}

}  // namespace
