// Program B: its start-up and caller panel, and where its chat differs from
// program A's (colours, title, labels, the space at the row's end, the local
// cursor keys, the four-line scroll, the end message).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "door/chat/chat_loop.h"
#include "door/chat/chat_screen.h"
#include "door/session/config.h"
#include "door/session/start_up.h"
#include "platform/sim/machine.h"
#include "programs/talkdoor-b/talkdoor_b.h"
#include "tests/door_rig.h"
#include "tests/node_files.h"

namespace {

using door_test::DropFile;
using sim::Escaped;

const std::string kOverridden =
    "FOSSIL overridden or Not Present.  Normal Comm Routines activated!";
const std::string kSysopColour = "\x1b[;1;32;40m";
const std::string kCallerColour = "\x1b[;1;33;40m";
constexpr int kGreen = 2, kYellow = 3, kBlue = 4, kCyan = 6, kWhite = 7;

// The one door rig with a program B door, as its main makes it; the steps of
// its main flow can be run one at a time and the screens looked at in between.
struct BRig : door_test::DoorRig {
  door::Door& door = Fresh(/*programB=*/true);

  // The node's files; a caller on COM `com` unless it is 0.
  void Node(const DropFile& drop, int com = 1) {
    door_test::WriteNode(machine, drop);
    if (com > 0) machine.AttachCaller({.com = com});
  }
  // The main flow up to and with CommInit: banner and caller panel.
  void StartUp() {
    Run([&] {
      door::SetCommandLine(door, "1");
      door::ReadConfigAndDropFile(door);
      door::CommInit(door);
    });
  }
  // The chat from its set-up to the sysop's Esc, before its closing screen.
  void Chat() {
    Run([&] {
      door::BeginChat(door);
      door::ChatLoop(door);
    });
  }
  void Run(const std::function<void()>& step) {
    EXPECT_FALSE(DoorRig::Run(step)) << "the door ended before the step was done";
  }
  sim::Screen& Local() { return machine.LocalScreen(); }
  sim::Screen& Caller() { return machine.CallerScreen(); }
};

void ExpectLook(const sim::Screen& screen, int row, int col, int fg, int bg, bool bold) {
  const sim::Cell cell = screen.At(row, col);
  EXPECT_EQ(cell.fg, fg) << "at " << row << "," << col << "\n" << screen.Dump();
  EXPECT_EQ(cell.bg, bg) << "at " << row << "," << col;
  EXPECT_EQ(cell.bold, bold) << "at " << row << "," << col;
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// --- start-up -------------------------------------------------------------

TEST(ProgramB, NodeIsTheWholeCommandTail) {
  struct Case {
    std::string tail;
    std::string log;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"3",
       "TALKDOO3.LOG",
       {"TALKDOOR .002 Firing up!", "User on-line -> JOHN DOE @ 14:03:27 on 06-21-1992",
        kOverridden, "JOHN DOE Exited Door."}},
      {"   3",
       "TALKDOO3.LOG",
       {"TALKDOOR .002 Firing up!", "User on-line -> JOHN DOE @ 14:03:27 on 06-21-1992",
        kOverridden, "JOHN DOE Exited Door."}},
      // Program A would take node 3 here; B looks for 'TALKDOO3 X.CFG'.
      {"3 x", "TALKDOO3 X.LOG", {"Didn't find TALKDOO3 X.CFG file!", " Exited Door."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail '" + c.tail + "'");
    sim::Machine m;
    m.AttachCaller({});
    door_test::WriteNode(m, DropFile{}, "3");
    m.SetCommandTail(c.tail);
    m.LocalKey(0, "\x1b");
    door_test::RunProgramB(m);
    ASSERT_TRUE(m.Ended());
    EXPECT_EQ(m.LogLines(c.log), c.lines);
  }
}

TEST(ProgramB, MissingConfigurationShowsHelpAndLeavesThePortAlone) {
  sim::Machine m;
  m.AttachCaller({});
  door_test::WriteNode(m, DropFile{}, "3");
  m.SetCommandTail("3 X");
  door_test::RunProgramB(m);
  ASSERT_TRUE(m.Ended());
  EXPECT_EQ(m.LocalScreen().Row(1), "I Cannot find TALKDOO3 X.CFG!") << m.LocalScreen().Dump();
  EXPECT_EQ(m.LocalScreen().Row(4), "TALKDOO3 X.CFG is the file name");
  EXPECT_EQ(m.RemoteBytes(), "");
  EXPECT_FALSE(m.TranscriptHas("open"));
}

TEST(ProgramB, RunsReadCommPauseChatAndExitInOrder) {
  sim::Machine m;
  m.AttachCaller({});
  door_test::WriteNode(m, DropFile{});
  // Program B never reads the abbreviations, even when the file is there.
  m.WriteFile("MACROS.DEF", "MS,Microsoft\r\n");
  m.SetCommandTail("1");
  m.LocalKey(0, "\x1b");  // waiting in the keyboard before the chat starts
  const double took = door_test::RunProgramB(m);
  ASSERT_TRUE(m.Ended());
  EXPECT_EQ(m.LogLines("TALKDOO1.LOG"),
            (std::vector<std::string>{"TALKDOOR .002 Firing up!",
                                      "User on-line -> JOHN DOE @ 14:03:27 on 06-21-1992",
                                      kOverridden, "JOHN DOE Exited Door."}));
  EXPECT_TRUE(m.TranscriptHas("open COM1 2400 N81"));
  // The 2-second pause after the panel, then the exit's own second.
  EXPECT_NEAR(took, 3.0, 0.1);
  EXPECT_EQ(m.LocalBytes().find("MACROS"), std::string::npos);
  // No terminal size query: B always lays out 80 x 24.
  EXPECT_EQ(m.RemoteBytes().find("\x1b[6n"), std::string::npos);
}

// The decided open point: B takes the FOSSIL when the drop file asks for it.
TEST(ProgramB, UsesTheFossilTheDropFileAsksFor) {
  BRig b;
  DropFile drop;
  drop.com = "COM2";
  drop.fossil = "-1";
  b.Node(drop, 2);
  b.StartUp();
  b.machine.CallerSends(1, "hi");
  b.machine.LocalKey(2, "\x1b");
  b.Chat();
  EXPECT_EQ(b.door.session.ComPort, 1);
  EXPECT_EQ(b.Effects("open"), std::vector<std::string>{"open COM2 fossil @0.00"});
  EXPECT_EQ(b.machine.LogLines("TALKDOO1.LOG").at(2), "FOSSIL present and ACTIVATED!");
  EXPECT_EQ(b.Caller().Row(14), "hi") << b.Caller().Dump();
  EXPECT_EQ(b.Local().Row(14), "hi") << b.Local().Dump();
}

TEST(ProgramB, StartUpScreenHasBannerAndCallerPanelForTheSysopOnly) {
  BRig b;
  b.Node(DropFile{});
  b.StartUp();
  sim::Screen& screen = b.Local();
  // The banner box from column 1, its text from column 2.
  EXPECT_EQ(screen.At(1, 1).ch, 0xDA) << screen.Dump();
  EXPECT_EQ(screen.At(1, 41).ch, 0xBF);
  EXPECT_EQ(screen.Text(2, 2, 21), "TALKDOOR Version .002");
  // The panel on the two blue bars.
  EXPECT_EQ(screen.Text(24, 1, 19), "User Name: JOHN DOE");
  EXPECT_EQ(screen.Text(24, 42, 21), "From: SPRINGFIELD, IL");
  EXPECT_EQ(screen.Text(25, 1, 18), "Security Level: 10");
  EXPECT_EQ(screen.Text(25, 25, 18), "Time Remaining: 45");
  EXPECT_EQ(screen.Text(24, 20, 22), std::string(22, ' '));
  for (int row : {24, 25}) {
    for (int col : {1, 30, 80}) ExpectLook(screen, row, col, kWhite, kBlue, true);
  }
  EXPECT_EQ(screen.CursorRow(), 8);
  EXPECT_EQ(screen.CursorCol(), 1);
  EXPECT_EQ(b.machine.RemoteBytes(), "");
  EXPECT_EQ(b.door.session.RemoteOn, 1) << "output to the caller is given back";
}

TEST(ProgramB, PanelShowsSecurityAsReadAndMinutesWithLeadingBlank) {
  struct Case {
    std::string security, minutes;
    std::string row25;
  };
  const std::vector<Case> cases = {
      {"10", "45", "Security Level: 10      Time Remaining: 45"},
      {"10", "45.5", "Security Level: 10      Time Remaining: 45.5"},
      {"0", "0", "Security Level: 0       Time Remaining: 0"},
      {"100 VIP", "-3", "Security Level: 100 VIP Time Remaining:-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.security + " / " + c.minutes);
    BRig b;
    DropFile drop;
    drop.security = c.security;
    drop.minutes = c.minutes;
    b.Node(drop);
    b.StartUp();
    EXPECT_EQ(b.Local().Row(25), c.row25);
  }
}

// Byte form of the panel, and its form for a caller without ANSI: no colour,
// and a line end for each position.
TEST(ProgramB, CallerPanelBytesFollowGraphics) {
  struct Case {
    std::string graphics;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"1",
       "\x1b[0;1;37;44m\x1b[24;1HUser Name: JOHN DOE\x1b[24;42HFrom: SPRINGFIELD, IL"
       "\x1b[25;1HSecurity Level: 10\x1b[25;25HTime Remaining: 45\x1b[8;1H"},
      {"0",
       "\r\nUser Name: JOHN DOE\r\nFrom: SPRINGFIELD, IL\r\nSecurity Level: 10\r\n"
       "Time Remaining: 45\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Graphics " + c.graphics);
    BRig b;
    DropFile drop;
    drop.graphics = c.graphics;
    b.Node(drop);
    std::string panel;
    b.Run([&] {
      door::SetCommandLine(b.door, "1");
      door::ReadConfigAndDropFile(b.door);
      door::OpenPorts(b.door);
      const std::size_t before = b.machine.LocalBytes().size();
      talkdoor_b::CallerPanel(b.door);
      panel = b.machine.LocalBytes().substr(before);
    });
    EXPECT_EQ(Escaped(panel), Escaped(c.bytes));
    EXPECT_EQ(b.machine.RemoteBytes(), "");
    EXPECT_EQ(b.door.session.RemoteOn, 1);
  }
}

TEST(ProgramB, LocalModeForcesGraphicsForTheSysop) {
  BRig b;
  DropFile drop = door_test::LocalDrop();
  drop.graphics = "0";
  b.Node(drop, 0);
  b.StartUp();
  EXPECT_EQ(b.door.session.Graphics, 1);
  EXPECT_EQ(b.Local().Text(24, 42, 21), "From: SPRINGFIELD, IL") << b.Local().Dump();
  ExpectLook(b.Local(), 24, 42, kWhite, kBlue, true);
  b.machine.LocalKey(1, "\x1b");
  b.Chat();
  // The chat screen in ANSI too: the title in its place and colour.
  EXPECT_EQ(b.Local().Text(1, 20, 6), "\xB0*>>> ") << b.Local().Dump();
  ExpectLook(b.Local(), 1, 20, kYellow, kBlue, true);
}

// --- chat screen ----------------------------------------------------------

TEST(ProgramB, TitleIsCentredInItsOwnColour) {
  struct Case {
    std::string bbs;
    int col;
  };
  const std::vector<Case> cases = {
      {"STAR BBS", 20},   // 40 characters
      {"ORBIT BBS", 20},  // 41: 19.5 goes to the even 20
      {"MY BBS", 21},     // 38
      {"A", 24},          // 33: 23.5 goes to 24
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bbs);
    BRig b;
    DropFile drop;
    drop.bbs = c.bbs;
    b.Node(drop);
    b.StartUp();
    b.machine.LocalKey(1, "\x1b");
    b.Chat();
    const std::string title = "\xB0*>>> " + c.bbs + " presents ORBIT Chat <<<*\xB0";
    const int len = static_cast<int>(title.size());
    for (sim::Screen* screen : {&b.Caller(), &b.Local()}) {
      EXPECT_EQ(screen->Text(1, c.col, len), title) << screen->Dump();
      ExpectLook(*screen, 1, c.col, kYellow, kBlue, true);
      ExpectLook(*screen, 1, c.col + len - 1, kYellow, kBlue, true);
      // The rule around it is in the frame colour.
      EXPECT_EQ(screen->At(1, c.col - 1).ch, 0xCD);
      ExpectLook(*screen, 1, c.col - 1, kCyan, kBlue, true);
      EXPECT_EQ(screen->At(1, c.col + len).ch, 0xCD);
      ExpectLook(*screen, 1, c.col + len, kCyan, kBlue, true);
    }
  }
}

TEST(ProgramB, FrameHasArrowLabelsStatusLineAndEmptyBlackWindows) {
  BRig b;
  b.Node(DropFile{});
  b.StartUp();
  b.machine.LocalKey(1, "\x1b");
  b.Chat();
  for (sim::Screen* screen : {&b.Caller(), &b.Local()}) {
    EXPECT_EQ(screen->Text(13, 1, 2), "\xCD\xCD") << screen->Dump();
    EXPECT_EQ(screen->Text(13, 3, 14), "\xB0\x18JANE SYSOP\x18\xB0");
    EXPECT_EQ(screen->Text(13, 43, 12), "\xB0\x19JOHN DOE\x19\xB0");
    ExpectLook(*screen, 13, 3, kCyan, kBlue, true);
    ExpectLook(*screen, 13, 43, kCyan, kBlue, true);
    EXPECT_EQ(screen->At(13, 80).ch, 0xCD);
    // Windows emptied in default colours: nothing of the banner or panel.
    for (int row : {2, 5, 12, 14, 24}) {
      EXPECT_EQ(screen->Row(row), "") << "row " << row;
      ExpectLook(*screen, row, 40, kWhite, 0, false);
    }
  }
  // The sysop's status line on the local row 25, with the caller's location,
  // in the frame colour.
  EXPECT_EQ(b.Local().Row(25), "Node 1  " + std::string(30, ' ') + " 10 JOHN DOE SPRINGFIELD, IL");
  ExpectLook(b.Local(), 25, 1, kCyan, kBlue, true);
}

// What the caller gets of the set-up: the frame, the windows emptied in
// default colours, and no cursor positioning between the two.
TEST(ProgramB, ChatSetUpBytesToTheCaller) {
  BRig b;
  DropFile drop;
  drop.bbs = "STAR BBS";
  b.Node(drop);
  b.StartUp();
  b.machine.LocalKey(1, "\x1b");
  b.Chat();
  const std::string frame = "\x1b[;1;36;44m", rule(80, '\xCD');
  std::string expected = "\x1b[2J\x1b[1;1H\x1b[1;1H" + frame + rule + "\x1b[1;20H\x1b[;1;33;44m" +
                         "\xB0*>>> STAR BBS presents ORBIT Chat <<<*\xB0" + "\x1b[13;1H" + frame +
                         rule + "\x1b[13;3H" + frame + "\xB0\x18JANE SYSOP\x18\xB0" +
                         "\x1b[13;43H" + frame + "\xB0\x19JOHN DOE\x19\xB0" + "\x1b[0m";
  for (int row = 2; row <= 12; ++row) expected += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
  expected += "\x1b[0m";
  for (int row = 14; row <= 24; ++row) expected += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
  expected += "\x1b[2;1H";  // the chat's own cursor positioning
  EXPECT_EQ(Escaped(b.machine.RemoteBytes()), Escaped(expected));
}

// --- chat loop ------------------------------------------------------------

TEST(ProgramB, SpaceAtColumn78IsShownThereAndTheNextKeyStartsTheNextRow) {
  BRig b;
  b.Node(DropFile{});
  b.StartUp();
  const std::string letters(77, 'a');
  b.machine.LocalKeys(1, letters + " Z");
  b.machine.LocalKey(2, "\x1b");
  b.Chat();
  const std::string& sent = b.machine.RemoteBytes();
  EXPECT_NE(sent.find("\x1b[2;78H" + kSysopColour + " \r\n"), std::string::npos) << Escaped(sent);
  EXPECT_NE(sent.find("\x1b[3;1H" + kSysopColour + "Z\r\n"), std::string::npos);
  for (sim::Screen* screen : {&b.Caller(), &b.Local()}) {
    EXPECT_EQ(screen->Row(2), letters) << screen->Dump();
    EXPECT_EQ(screen->Row(3), "Z");
  }
  EXPECT_EQ(b.door.windows[door::SysopWindow].LineBuffer[1], letters);
}

// A caller whose line told its terminal's width (a telnet client's window
// size) gets the frame cut at its last column and lines that wrap before it,
// as program A's caller does; a width not told keeps the 80 columns.
TEST(ProgramB, AKnownWidthCutsTheFrameAndWrapsBeforeIt) {
  const std::string ks(50, 'k'), ls(15, 'l');
  const struct {
    const char* how;
    bool lineTells, probed;  // a telnet client's window size; the terminal's answer
  } kWays[] = {{"told by the line", true, false},
               {"reported to the probe", false, true},
               {"not told", false, false}};
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.how);
    const bool told = way.lineTells || way.probed;
    BRig b;
    door_test::WriteNode(b.machine, DropFile{});
    b.machine.AttachCaller({.com = 1, .cols = 60, .lineTellsWidth = way.lineTells});
    b.machine.ProbeCallerCharset(way.probed);
    b.StartUp();
    b.machine.LocalKeys(1, ks + " " + ls);
    b.machine.LocalKey(2, "\x1b");
    b.Chat();
    const std::string& sent = b.machine.RemoteBytes();
    const std::string rule60(60, '\xCD'), rule61(61, '\xCD');
    EXPECT_NE(sent.find(rule60), std::string::npos) << Escaped(sent);
    EXPECT_EQ(sent.find(rule61) == std::string::npos, told) << Escaped(sent);
    const door::ChatWindow& w = b.door.windows[door::SysopWindow];
    if (told) {
      EXPECT_EQ(b.door.LineWidth, 58);
      EXPECT_EQ(w.LineBuffer[1], ks);
      EXPECT_EQ(w.WordText, ls);
      EXPECT_NE(sent.find("\x1b[3;1H"), std::string::npos) << "the word went on to row 3";
    } else {
      EXPECT_EQ(b.door.LineWidth, 78);
      EXPECT_EQ(w.LineText, ks);
      EXPECT_EQ(w.WordText, ls);
    }
  }
}

// A key with no character (function, cursor and editing keys) types nothing
// on either screen: its scan code would show as a letter on the caller's.
TEST(ProgramB, AnExtendedKeyTypesNothingOnEitherScreen) {
  const struct {
    const char* name;
    std::uint8_t scan;
  } kKeys[] = {{"F10", 68}, {"Left", 75}, {"Up", 72}, {"Home", 71}, {"End", 79},
               {"Del", 83}, {"PgUp", 73}, {"F1", 59}, {"F5", 63}};
  for (const auto& key : kKeys) {
    SCOPED_TRACE(key.name);
    BRig b;
    b.Node(DropFile{});
    b.StartUp();
    b.machine.LocalKey(1, "a");
    b.machine.ExtendedKey(1, key.scan);
    b.machine.LocalKeys(1, "b\r");
    b.machine.LocalKey(2, "\x1b");
    b.Chat();
    const std::string& sent = b.machine.RemoteBytes();
    EXPECT_EQ(sent.find(std::string("\0", 1)), std::string::npos) << Escaped(sent);
    EXPECT_NE(sent.find("\x1b[2;2H" + kSysopColour + "b\r\n"), std::string::npos) << Escaped(sent);
    EXPECT_EQ(b.door.windows[door::SysopWindow].LineBuffer[1], "ab");
    EXPECT_EQ(b.Caller().Row(2), "ab");
    EXPECT_EQ(b.Local().Row(2), "ab");
    // No sysop command: the screen is not drawn again, the caller window untouched.
    EXPECT_EQ(Count(sent, "\x1b[2J"), 1u);
    EXPECT_EQ(b.Caller().Row(14), "");
  }
}

TEST(ProgramB, FullWindowsKeepTheirLastFourLines) {
  BRig b;
  b.Node(DropFile{});
  b.StartUp();
  for (int i = 1; i <= 11; ++i) {
    const double at = i;
    b.machine.LocalKeys(at, "S" + std::to_string(i) + "\r");
    b.machine.CallerSends(at + 0.5, "C" + std::to_string(i) + "\r");
  }
  b.machine.LocalKey(20, "x");
  b.machine.CallerSends(20.5, "y");
  b.machine.LocalKey(21, "\x1b");
  b.Chat();
  for (sim::Screen* screen : {&b.Caller(), &b.Local()}) {
    SCOPED_TRACE(screen == &b.Caller() ? "caller" : "local");
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(screen->Row(2 + k), "S" + std::to_string(8 + k)) << screen->Dump();
      EXPECT_EQ(screen->Row(14 + k), "C" + std::to_string(8 + k));
    }
    ExpectLook(*screen, 2, 1, kGreen, 0, true);
    ExpectLook(*screen, 14, 1, kYellow, 0, true);
    // The cursor went to the fifth row of each window.
    EXPECT_EQ(screen->Row(6), "x");
    EXPECT_EQ(screen->Row(18), "y");
    for (int row = 7; row <= 12; ++row) EXPECT_EQ(screen->Row(row), "") << "row " << row;
    for (int row = 19; row <= 24; ++row) EXPECT_EQ(screen->Row(row), "") << "row " << row;
    // The frame stays put: typing on the caller's last row never scrolled it.
    EXPECT_EQ(screen->Text(1, 20, 6), "\xB0*>>> ");
    EXPECT_EQ(screen->Text(13, 43, 2), "\xB0\x19");
  }
  const door::ChatWindow& caller = b.door.windows[door::CallerWindow];
  EXPECT_EQ(caller.LineBuffer[4], "C11");
  EXPECT_EQ(caller.LineBuffer[5], "");
}

TEST(ProgramB, EndsWithClearedScreenAndMessageInTheColourLastSent) {
  sim::Machine m;
  m.AttachCaller({});
  door_test::WriteNode(m, DropFile{});
  m.SetCommandTail("1");
  m.LocalKeys(3, "hi");
  m.CallerSends(4, "yo");  // the caller typed last: bright yellow
  m.LocalKey(5, "\x1b");
  door_test::RunProgramB(m);
  ASSERT_TRUE(m.Ended());
  const std::string& sent = m.RemoteBytes();
  const std::size_t clear = sent.rfind("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  const std::string end = "\x1b[2J\x1b[1;1HChat over.  BBS resuming\r\n";
  EXPECT_EQ(Escaped(sent.substr(clear, end.size())), Escaped(end));
  // The caller's colours are reset only after it, as the run gives the line back.
  EXPECT_EQ(sent.find("\x1b[0m", clear), clear + end.size()) << Escaped(sent.substr(clear));
  sim::Screen& caller = m.CallerScreen();
  EXPECT_EQ(caller.Row(1), "Chat over.  BBS resuming") << caller.Dump();
  ExpectLook(caller, 1, 1, kYellow, 0, true);
  for (int row = 2; row <= 24; ++row) EXPECT_EQ(caller.Row(row), "") << "row " << row;
  EXPECT_EQ(m.LocalScreen().Row(1), "Chat over.  BBS resuming") << m.LocalScreen().Dump();
}

}  // namespace
