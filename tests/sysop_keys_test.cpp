// The sysop's command keys: redraw keys, the DOS shell, the macro list and
// the disconnect key.
#include "door/session/sysop_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/chat/macros.h"
#include "door/comm/input.h"
#include "door/session/chat_record.h"
#include "platform/sim/machine.h"
#include "tests/chat_rig.h"
#include "tests/door_rig.h"

namespace {

using door_test::Drive;
using door_test::DriveName;
using Rig = door_test::DoorRig;

// Plays the sysop's command keys against a simulated machine and checks what each does to the two
// screens, the line, the log and the clock. Most tests open a door with OpenLine, schedule keys at
// given seconds and then let WaitForKey or a direct GetKey run until a key comes back or the door
// ends. Tests that need the whole chat around a key use ChatRig instead. Input has to be scheduled
// before the run starts, since simulated time moves on inside it, and the expected times are sums
// of the key's own time and the pauses that follow.
const std::string kEsc = "\x1b";
// Scan codes, the second byte of an extended key after its NUL. They are the same numbers as in
// the tables below, where a code may be written as a character: 45 is "-", 71 is "G".
constexpr std::uint8_t kF2 = 60, kF10 = 68, kEnd = 79;

// One GetKey on the machine; the key it returned, and when.
struct Got {
  std::string key;
  door::KeyFrom source = door::KeyFrom::Nobody;
  double at = 0;
};
// The fields are filled inside the run, right after GetKey returns. If the door ends during
// GetKey, the lines after it are not reached and the defaults stay: no key, Nobody, time 0.
Got WaitForKey(Rig& r, door::Door& d) {
  Got got;
  r.Run([&] {
    got.key = door::GetKey(d);
    got.source = d.session.KeySource;
    got.at = r.machine.Now();
  });
  return got;
}

// Index of the first transcript line starting with `prefix`; size() when none.
std::size_t Position(const Rig& r, const std::string& prefix) {
  const auto& t = r.machine.Transcript();
  // rfind with position 0 can match at the very start of the line only, which makes it a prefix
  // test.
  const auto it = std::find_if(t.begin(), t.end(),
                               [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  return static_cast<std::size_t>(it - t.begin());
}

// Opens a door on the given drive with a caller attached first, except in local mode, which has
// none. The sysop's name set here is the one the shell notice must show.
door::Door& OpenLine(Rig& r, Drive drive) {
  if (drive != Drive::Local) r.AttachCaller(1);
  door::Door& d = r.OpenDoor(drive);
  d.session.SysopName = "JANE SYSOP";
  d.session.UserCity = "SPRINGFIELD, IL";
  d.session.SecurityLevel = 10;
  return d;
}

TEST(SysopKeys, RedrawKeysBlankBothWindowsAndTypingGoesOnWhereItWas) {
  // F2 (60), F10 (68) and End (79) are left out of the list because they have effects of their
  // own, tested further down.
  const std::vector<std::uint8_t> redraw = {59, 61, 62, 63, 64,  65,  66,  67,  117, 73, 72,
                                            80, 81, 75, 77, 141, 132, 145, 118, 115, 116};
  for (const std::uint8_t scan : redraw) {
    SCOPED_TRACE(static_cast<int>(scan));
    door_test::ChatRig r;
    door::Door& d = r.Open();
    r.machine.LocalKeys(1, "ab");
    r.machine.CallerSends(1.5, "yo");
    r.machine.ExtendedKey(2, scan);
    r.machine.LocalKeys(3, "c");
    r.machine.CallerSends(3.5, "z");
    r.machine.LocalKey(4, kEsc);
    r.Chat(d);
    for (sim::Screen* s : {&r.Caller(), &r.Local()}) {
      // The a and b stood in columns 1 and 2. The redraw blanks them but keeps the cursor, so the
      // c typed afterwards lands in column 3; "yo" and z do the same in the caller's window.
      EXPECT_EQ(s->Row(2), "  c") << s->Dump();
      EXPECT_EQ(s->Row(14), "  z");
      EXPECT_EQ(s->At(13, 3).ch, 0xBE);  // the frame is back
    }
    // The stored word is untouched by the blanking: it still holds the two letters that are no
    // longer on the screen.
    EXPECT_EQ(d.windows[door::SysopWindow].WordText, "abc");
    EXPECT_EQ(d.windows[door::CallerWindow].CursorCol, 4);
    EXPECT_EQ(r.Local().Row(25).substr(0, 6), "Node 1");
    // Nothing but the redraw: no pause, no screen service.
    EXPECT_FALSE(r.machine.TranscriptHas("screen clear"));
    EXPECT_NEAR(r.machine.Now(), 4, 0.05);
  }
}

TEST(SysopKeys, OrdinaryKeysPassAndOtherExtendedKeysAreSwallowed) {
  struct Case {
    std::string key;
    std::string passed;  // LocalKey afterwards
  };
  // Built by count, since a literal beginning with NUL would convert to an empty string.
  const std::string nul(1, '\0');
  const std::vector<Case> cases = {
      {"a", "a"},         {kEsc, kEsc}, {"\r", "\r"}, {nul + "-", ""},  // Alt+X
      {nul + "G", ""},                                                  // Home
      {nul + "R", ""},                                                  // Ins
      {nul + "S", ""},                                                  // Del
      {nul + "E", ""},                                                  // 69, between F10 and Home
      {nul + "\x85", ""},                                               // F11
      {nul + "h", ""},                                                  // Alt+F1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::Escaped(c.key));
    Rig r;
    door::Door& d = OpenLine(r, Drive::Serial);
    // Set to a known value that SysopKeys has no reason to write, so that a change for an ordinary
    // or swallowed key would show.
    d.session.KeySource = door::KeyFrom::Caller;
    // Due at the current time, so the key is already waiting when SysopKeys makes its single call.
    r.machine.LocalKey(r.machine.Now(), c.key);
    r.Run([&] { door::SysopKeys(d); });
    EXPECT_EQ(sim::Escaped(d.session.LocalKey), sim::Escaped(c.passed));
    EXPECT_EQ(d.session.KeySource, door::KeyFrom::Caller) << "left alone";
  }
  // The wait goes on past a swallowed key to the next real one.
  Rig r;
  door::Door& d = OpenLine(r, Drive::Serial);
  // Alt+X comes at 1 s and gives nothing, so GetKey must keep waiting and return the k at 2 s
  // instead of an empty key.
  r.machine.ExtendedKey(1, 45);  // Alt+X
  r.machine.LocalKey(2, "k");
  const Got got = WaitForKey(r, d);
  EXPECT_EQ(got.key, "k");
  EXPECT_EQ(got.source, door::KeyFrom::Sysop);
  EXPECT_NEAR(got.at, 2, 0.05);
}

TEST(SysopKeys, F10ListsTheMacrosOnTheLocalScreenFor4Seconds) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> rows;
  };
  // Names are padded to 10 columns and never cut: MS gets 8 blanks, ABCDEFGHIJ fills the field and
  // touches its text, and the 11 letters of LONGERNAME1 push the text one column on. The empty
  // last row shows that the list stops there.
  const std::vector<Case> cases = {
      {"NoMacros", "", {"MACROS", ""}},
      {"NamesInA10ColumnField",
       "MS,MicroSoft\r\nDOS,Disk Operating System\r\nABCDEFGHIJ,ten\r\nLONGERNAME1,eleven\r\n",
       {"MACROS", "MS        MicroSoft", "DOS       Disk Operating System", "ABCDEFGHIJten",
        "LONGERNAME1eleven", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    door::Door& d = OpenLine(r, Drive::Serial);
    d.macros = door::ParseMacros(c.file);
    // Leaves something on the screen first, so that the row checks also show the list starting on
    // a cleared screen.
    r.machine.LocalScreen().Feed("old text");
    r.machine.ExtendedKey(1, kF10);
    const std::size_t remoteBefore = r.machine.RemoteBytes().size();
    const Got got = WaitForKey(r, d);

    // An empty key with SysopCommand as its source is how GetKey reports that a command was
    // carried out and there is nothing to type.
    EXPECT_EQ(got.key, "");
    EXPECT_EQ(got.source, door::KeyFrom::SysopCommand);
    // The key at 1 s plus the 4 seconds the list stands.
    EXPECT_NEAR(got.at, 5, 0.05);
    EXPECT_EQ(r.machine.RemoteBytes().size(), remoteBefore);
    EXPECT_TRUE(r.machine.TranscriptHas("screen clear"));
    const sim::Screen& local = r.machine.LocalScreen();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(local.Row(static_cast<int>(i) + 1), c.rows[i]) << local.Dump();
    }
  }
}

TEST(SysopKeys, EndSendsTheBarHangsUpAndExits) {
  struct Case {
    Drive drive;
    double hangUp;  // seconds HangUp takes; the farewell adds 1
  };
  // The four-character pattern six times over and then its first two characters again: 6 * 4 + 2 =
  // 26.
  const std::string bar =
      "\xB0\xB1\xB2\xDB\xB0\xB1\xB2\xDB\xB0\xB1\xB2\xDB\xB0\xB1\xB2\xDB\xB0\xB1\xB2\xDB\xB0\xB1\xB2"
      "\xDB\xB0\xB1";
  ASSERT_EQ(bar.size(), 26u);
  const std::string farewell = " \r\n\r\n" + bar + "\r\n";
  for (const Case& c : {Case{Drive::Local, 0}, Case{Drive::Serial, 6}, Case{Drive::Fossil, 4}}) {
    SCOPED_TRACE(DriveName(c.drive));
    Rig r;
    door::Door& d = OpenLine(r, c.drive);
    // Sizes are taken after the door is open, so that whatever start-up sent is left out of the
    // comparisons.
    const std::size_t remoteBefore = r.machine.RemoteBytes().size();
    const std::size_t localBefore = r.machine.LocalBytes().size();
    r.machine.ExtendedKey(1, kEnd);
    ASSERT_TRUE(r.Run([&] {
      const std::string key = door::GetKey(d);
      // Reached only if GetKey returns. End must finish the run inside GetKey, so getting here is
      // itself the failure.
      ADD_FAILURE() << "the door went on after End";
    }));

    EXPECT_EQ(sim::Escaped(r.machine.LocalBytes().substr(localBefore, farewell.size())),
              sim::Escaped(farewell));
    const std::string remote = r.machine.RemoteBytes().substr(remoteBefore);
    // In local mode there is no caller, and the remote side must stay empty while the local screen
    // still gets the whole farewell.
    EXPECT_EQ(sim::Escaped(remote.substr(0, farewell.size())),
              sim::Escaped(c.drive == Drive::Local ? "" : farewell));
    // The FOSSIL first sends what it holds; its 4 seconds start at the DTR drop.
    double hangUpStart = 1;
    if (c.drive == Drive::Fossil) {
      const std::vector<std::string> dtr = r.Effects("dtr 0");
      ASSERT_EQ(dtr.size(), 1u);
      // Effect lines end in "@" and the time in seconds, as in "purge @0.00"; the number after the
      // "@" is when DTR fell.
      hangUpStart = std::stod(dtr[0].substr(dtr[0].find('@') + 1));
      EXPECT_LT(hangUpStart, 1.5);
    }
    if (c.drive == Drive::Serial) {
      // One change when the port opens and two for each toggle, down and up: 1 + 2 * 2 = 5.
      EXPECT_EQ(r.machine.DtrChanges().size(), 5u);  // up, then 2 toggles
    }
    // For the serial line that is 1 + 6 + 1 = 8 s, for local mode 1 + 0 + 1 = 2 s.
    EXPECT_NEAR(r.machine.Now(), hangUpStart + c.hangUp + 1, 0.05);
    const std::vector<std::string> log = r.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "JOHN DOE Exited Door.");
    // Dropping the line is the sysop's doing here, so the lost carrier that follows must not be
    // logged as the caller's.
    EXPECT_EQ(std::count(log.begin(), log.end(), "User dropped carrier!"), 0);
  }
}

// Where the BBS pumps the line to the caller (stdio), End has nothing to
// drop: the door leaves at once, the log and the transcript say what
// happened, and the caller, still the BBS's, sees no bar as for a hang-up.
TEST(SysopKeys, EndWithNoLineToDropSaysSoAndLeaves) {
  for (const Drive drive : {Drive::Serial, Drive::Fossil}) {
    SCOPED_TRACE(DriveName(drive));
    Rig r;
    // A line without modem signals that cannot be hung up, which is what sends End down its other
    // path.
    r.machine.AttachCaller({.com = 1, .modemLines = false, .canHangUp = false});
    door::Door& d = r.OpenDoor(drive);
    // No chat runs in this test, so it starts the record itself, before the key is pressed.
    door::RecordChatStart(d);
    const std::size_t remoteBefore = r.machine.RemoteBytes().size();
    const std::size_t dtrBefore = r.machine.DtrChanges().size();
    r.machine.ExtendedKey(1, kEnd);
    ASSERT_TRUE(r.Run([&] {
      door::GetKey(d);
      ADD_FAILURE() << "the door went on after End";
    }));
    const std::string remote = r.machine.RemoteBytes().substr(remoteBefore);
    EXPECT_EQ(sim::Escaped(remote), sim::Escaped(" \r\n\r\n\x1b[0m \r\n\r\n\r\n\r\n\r\n"))
        << "the blank and line ends, the colours reset, then the farewell";
    EXPECT_EQ(r.machine.DtrChanges().size(), dtrBefore) << "DTR is not touched";
    EXPECT_NEAR(r.machine.Now(), 2, 0.05) << "no hang-up to wait for: the farewell's second";
    const std::vector<std::string> log = r.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"Sysop ended chat! No line to drop: caller back to the BBS",
                                        d.session.UserName + " Exited Door."}));
    const std::vector<std::string>& records = r.machine.ChatRecords();
    ASSERT_FALSE(records.empty());
    // Skips the first 13 characters of the record and compares the text after them. substr would
    // throw on a record shorter than that.
    EXPECT_EQ(records.back().substr(13),
              "the sysop pressed End; there was no line to drop, so the caller went back to the "
              "BBS");
  }
}

// The hang-up still reads the modem's reply: a stop asked for then is the
// reason the run ends with, logged after the End key's line, with one farewell.
TEST(SysopKeys, AStopDuringEndsHangUpEndsTheRunOnce) {
  Rig r;
  door::Door& d = OpenLine(r, Drive::Fossil);
  r.machine.ExtendedKey(1, kEnd);
  r.machine.CallerSends(1.02, "NO CARRIER\r\n");
  // The FOSSIL hang-up begins soon after 1 s and takes 4 s, so a stop at 2 s falls in the middle
  // of it.
  r.machine.RequestStop(2);
  ASSERT_TRUE(r.Run([&] { door::GetKey(d); }));
  const std::vector<std::string> log = r.Log();
  ASSERT_GE(log.size(), 3u) << testing::PrintToString(log);
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"Sysop disconnected caller!", "Stopped by the system!",
                                      "JOHN DOE Exited Door."}));
  // A single "end " effect shows that the stop did not make the door go through its exit a second
  // time.
  EXPECT_EQ(r.Effects("end ").size(), 1u);
}

TEST(SysopKeys, F2RunsTheShellAndBringsTheChatBack) {
  struct Case {
    Drive drive;
    bool notice;      // the caller is told
    bool portClosed;  // the door's own driver gives the port up meanwhile
  };
  for (const Case& c : {Case{Drive::Local, false, false}, Case{Drive::Serial, true, true},
                        Case{Drive::Fossil, true, false}}) {
    SCOPED_TRACE(DriveName(c.drive));
    Rig r;
    door::Door& d = OpenLine(r, c.drive);
    const std::size_t dtrBefore = r.machine.DtrChanges().size();
    const std::size_t remoteBefore = r.machine.RemoteBytes().size();
    std::string ranWith;
    // Stays at -1 unless the shell callback runs, so a shell that never started fails the time
    // check below.
    double ranAt = -1;
    // Called while the shell has the machine, the one moment at which it can be seen whether the
    // door gave up its port.
    r.machine.OnShell([&] {
      ranAt = r.machine.Now();
      ranWith = d.lineOpen ? "port open" : "port closed";
      // The caller types while the sysop is away.
      r.machine.CallerSends(r.machine.Now(), "x");
    });
    r.machine.ExtendedKey(1, kF2);
    const Got got = WaitForKey(r, d);

    EXPECT_EQ(got.key, "");
    EXPECT_EQ(got.source, door::KeyFrom::SysopCommand);
    EXPECT_NEAR(ranAt, 6, 0.05) << "1 s, then the shell's own 4 s";
    // One more second passes after the shell at 6 s before GetKey returns.
    EXPECT_NEAR(got.at, 7, 0.05);
    // Asserted first because Position gives size() for a missing line, and "close" would then
    // count as coming before a shell that never ran.
    ASSERT_TRUE(r.machine.TranscriptHas("shell COMMAND"));
    EXPECT_LT(Position(r, "shell COMMAND"), Position(r, "screen clear"));

    if (c.portClosed) {
      EXPECT_EQ(ranWith, "port closed");
      EXPECT_LT(Position(r, "close"), Position(r, "shell COMMAND"));
      // The first open is the door's start, the second the one after the shell.
      EXPECT_EQ(r.Effects("open COM1 2400 N81").size(), 2u)
          << "reopened with the drop file's settings";
      EXPECT_TRUE(d.lineOpen);
    } else if (c.drive == Drive::Fossil) {
      EXPECT_FALSE(r.machine.TranscriptHas("close"));
    }
    EXPECT_EQ(r.machine.DtrChanges().size(), dtrBefore) << "DTR stays up: the caller stays on";

    const std::string remote = r.machine.RemoteBytes().substr(remoteBefore);
    const std::string local = r.machine.LocalBytes();
    const std::string notice = "\x1b[2J\r\nJANE SYSOP exiting to DOS. Please wait...\r\n";
    // The notice goes to both screens or to neither: in local mode there is nobody to tell, so the
    // local screen does not show it either.
    EXPECT_EQ(local.find("exiting to DOS") != std::string::npos, c.notice);
    if (c.notice) {
      EXPECT_EQ(sim::Escaped(remote), sim::Escaped(notice + "Sysop back from DOS.\r\n"));
    } else {
      EXPECT_EQ(remote, "");
    }
    const sim::Screen& screen = r.machine.LocalScreen();
    EXPECT_EQ(screen.Row(1), "Sysop back from DOS.") << screen.Dump();
    EXPECT_EQ(screen.Row(25).substr(0, 6), "Node 1");

    // What the caller typed meanwhile waits in the FOSSIL's buffer.
    if (c.drive == Drive::Fossil) {
      d.session.KeySource = door::KeyFrom::Nobody;
      // A fallback for the wait: the x should come back well before 9 s, and if it were lost the
      // test would get k and fail instead of waiting on.
      r.machine.LocalKey(9, "k");
      const Got next = WaitForKey(r, d);
      EXPECT_EQ(next.key, "x");
      EXPECT_EQ(next.source, door::KeyFrom::Caller);
    }
  }
}

TEST(SysopKeys, CarrierLostDuringTheShellEndsTheRunAfterIt) {
  for (const Drive drive : {Drive::Serial, Drive::Fossil}) {
    SCOPED_TRACE(DriveName(drive));
    Rig r;
    door::Door& d = OpenLine(r, drive);
    // Carrier falls at the moment the shell runs, at 6 s, while the door is not reading the line.
    r.machine.OnShell([&] { r.machine.Carrier(r.machine.Now(), false); });
    r.machine.ExtendedKey(1, kF2);
    ASSERT_TRUE(r.Run([&] { const std::string key = door::GetKey(d); }));
    // The shell at 6 s, its last second until 7, then the exit's own second: 8.
    EXPECT_NEAR(r.machine.Now(), 8, 0.05) << "noticed after the shell's last second";
    const std::vector<std::string> log = r.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "User dropped carrier!");
    EXPECT_EQ(log.back(), "JOHN DOE Exited Door.");
    EXPECT_EQ(r.machine.LocalBytes().find("Sysop back from DOS."), std::string::npos);
  }
}

TEST(SysopKeys, ShellThatCannotStartIsReportedAndTheChatComesBack) {
  Rig r;
  door::Door& d = OpenLine(r, Drive::Serial);
  r.machine.FailShell("no command interpreter");
  r.machine.ExtendedKey(1, kF2);
  const std::size_t remoteBefore = r.machine.RemoteBytes().size();
  const Got got = WaitForKey(r, d);

  EXPECT_EQ(got.source, door::KeyFrom::SysopCommand);
  // The 7 s of a shell that works, plus the 2 s for the message.
  EXPECT_NEAR(got.at, 9, 0.05) << "2 s to read the reason";
  const std::string reason = "Cannot run COMMAND: no command interpreter\r\n";
  EXPECT_NE(r.machine.LocalBytes().find(reason), std::string::npos)
      << sim::Escaped(r.machine.LocalBytes());
  const std::string remote = r.machine.RemoteBytes().substr(remoteBefore);
  EXPECT_EQ(remote.find("Cannot run"), std::string::npos);
  // The port was closed before the shell was tried, so it must be opened again even though nothing
  // ran.
  EXPECT_EQ(r.Effects("open COM1").size(), 2u);
  EXPECT_TRUE(d.lineOpen);
  // The message is 20 characters and its line end 2, so the last 22 bytes must be exactly this:
  // nothing may follow it to the caller.
  EXPECT_EQ(remote.substr(remote.size() - 22), "Sysop back from DOS.\r\n");
  EXPECT_EQ(r.machine.LocalScreen().Row(1), "Sysop back from DOS.");
}

// No shell can run (an attached sysop has no terminal for it): the door
// knows before it starts, tells the sysop and sends the caller nothing.
TEST(SysopKeys, ShellKeyWhenNoShellCanRunTellsTheSysopOnlyAndTheChatGoesOn) {
  door_test::ChatRig r;
  door::Door& d = r.Open(Drive::Serial);
  r.machine.NoShellTerminal("there is no local terminal to run it on");
  r.machine.LocalKeys(1, "ab");
  r.machine.ExtendedKey(2, kF2);
  r.machine.CallerSends(2.5, "y");
  r.machine.LocalKeys(3, "c");
  r.machine.LocalKey(6, kEsc);
  r.Chat(d);
  // Everything after the echo of the b typed before F2.
  const std::size_t remoteAtF2 = r.machine.RemoteBytes().find("mb\r\n");
  // Without a match the substr below would throw instead of giving a readable failure.
  ASSERT_NE(remoteAtF2, std::string::npos);

  EXPECT_TRUE(r.Effects("shell").empty());
  const std::string local = r.machine.LocalBytes();
  EXPECT_NE(local.find("Cannot run COMMAND: there is no local terminal to run it on"),
            std::string::npos);
  const std::string remote = r.machine.RemoteBytes().substr(remoteAtF2);
  // Only the chat's own echoes after the notice: no clear, no message, no frame.
  EXPECT_EQ(remote.find("DOS"), std::string::npos) << sim::Escaped(remote);
  EXPECT_EQ(remote.find("\x1b[2J"), std::string::npos) << sim::Escaped(remote);
  for (sim::Screen* s : {&r.Caller(), &r.Local()}) {
    // All three letters are still there, whereas a redraw would have left "  c"; the windows were
    // not blanked for this notice.
    EXPECT_EQ(s->Row(2), "abc") << s->Dump();
    EXPECT_EQ(s->Row(14), "y");
  }
  EXPECT_EQ(r.Local().Row(25).find("Node 1"), 0u) << "the status line is back";
}

// The whole chat around a shell: the screen comes back and typing goes on,
// and what the sysop typed before the shell's prompt is not typed into it.
TEST(SysopKeys, ChatCarriesOnAfterTheShell) {
  door_test::ChatRig r;
  door::Door& d = r.Open(Drive::Serial);
  r.machine.LocalKeys(1, "ab");
  r.machine.ExtendedKey(2, kF2);
  // Typed for the shell before its prompt came: never typed into the chat.
  r.machine.LocalKeys(3, "ls\r");
  r.machine.ExtendedKey(3.5, kF10);
  r.machine.LocalKeys(10, "c");
  r.machine.CallerSends(10.5, "y");
  r.machine.LocalKey(11, kEsc);
  r.Chat(d);
  for (sim::Screen* s : {&r.Caller(), &r.Local()}) {
    EXPECT_EQ(s->Row(2), "  c") << s->Dump();
    EXPECT_EQ(s->Row(14), "y");
    EXPECT_EQ(s->At(13, 3).ch, 0xBE);
  }
  // Neither "ls" nor its Enter reached the stored word, which goes on from "ab" as if there had
  // been no break.
  EXPECT_EQ(d.windows[door::SysopWindow].WordText, "abc");
}

}  // namespace
