// The command line, the configuration file and the drop file, and the way
// the door refuses to start when they are missing or unusable.
#include "door/session/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/session/fields.h"
#include "tests/node_files.h"
#include "tests/session_rig.h"

namespace {

using door_test::DropFile;
using door_test::Rig;

// Program A takes only the number at the front of the tail, so "  3 x" gives node 3, and a tail
// with no number in front, such as "" or "X 2", gives 0. Program B keeps the whole tail, without
// its leading blanks and in capitals, so the same "  3 x" gives "3 X" and a blank inside the file
// name.
TEST(Config, CommandLineGivesTheNodeAndTheNodeFileNames) {
  struct Case {
    std::string tail;
    bool programB;
    std::string node;
    std::string config;
  };
  const std::vector<Case> cases = {
      {"1", false, "1", "TALKDOO1.CFG"},        {"12", false, "12", "TALKDOO12.CFG"},
      {"", false, "0", "TALKDOO0.CFG"},         {"X 2", false, "0", "TALKDOO0.CFG"},
      {"  3 x", false, "3", "TALKDOO3.CFG"},    {"3", true, "3", "TALKDOO3.CFG"},
      {"  3 x", true, "3 X", "TALKDOO3 X.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail + (c.programB ? " (B)" : ""));
    // A new door for each case, so a node number left by the previous tail cannot make this one
    // pass.
    Rig r(c.programB);
    door::SetCommandLine(r.door, c.tail);
    EXPECT_EQ(r.door.session.NodeNumber, c.node);
    EXPECT_EQ(door::NodeFileName(r.door, ".CFG"), c.config);
  }
  // The name is built from the session alone, without a command line. TALKDOOR is cut to its first
  // seven characters before the node is added, while a shorter name such as CHAT is used whole.
  Rig r;
  r.door.session.ProgramName = "CHAT";
  r.door.session.NodeNumber = "1";
  EXPECT_EQ(door::NodeFileName(r.door, ".LOG"), "CHAT1.LOG");
}

// Reads a node's drop file the way start-up does.
struct Read {
  Rig rig;
  bool ended = false;
  // The whole start-up runs in the constructor, so a test only looks at the result. `prepare` is
  // the place to alter files or the clock beforehand; left null, it is skipped.
  explicit Read(const DropFile& drop, bool programB = false,
                const std::function<void(sim::Machine&)>& prepare = nullptr)
      : rig(programB) {
    // The good files go down first and `prepare` runs second, so that what it overwrites or
    // removes is what the door finds.
    door_test::WriteNode(rig.machine, drop);
    if (prepare) prepare(rig.machine);
    door::SetCommandLine(rig.door, "1");
    // True when the door refused to start and ended the process. The session is then only partly
    // filled, so tests assert on this before they look at fields.
    ended = rig.Run([&] { door::ReadConfigAndDropFile(rig.door); });
  }
  // The reference points into this object's rig, so the Read has to outlive it.
  const door::Session& s() const { return rig.door.session; }
};

TEST(Config, ReadsTheDropFileAndLogsTheStart) {
  Read read(DropFile{});
  ASSERT_FALSE(read.ended);
  const door::Session& s = read.s();
  EXPECT_EQ(s.DropFilePath, "C:\\BBS");
  EXPECT_EQ(s.BbsName, "ORBIT BBS");
  EXPECT_EQ(s.SysopName, "JANE SYSOP");
  // The port is kept twice: the line as text, and the number worked out from it. With the FOSSIL
  // flag at 0 that number is the COM number itself.
  EXPECT_EQ(s.ComPortText, "COM1");
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.BaudRate, 2400);
  EXPECT_EQ(s.LineParams, "N,8,1");
  EXPECT_EQ(s.UserName, "JOHN DOE");
  EXPECT_EQ(s.UserCity, "SPRINGFIELD, IL");
  EXPECT_EQ(s.Graphics, 1);
  EXPECT_EQ(s.SecurityLevel, 10);
  EXPECT_EQ(s.SecurityText, "10");
  EXPECT_EQ(s.MinutesLeft, 45);
  EXPECT_EQ(s.FossilFlag, 0);
  EXPECT_EQ(s.Online, 1);
  EXPECT_EQ(s.RemoteOn, 1);
  EXPECT_EQ(s.LocalMode, 0);
  // The whole log is compared, so an extra line fails as well. The time and date are the simulated
  // machine's own, since this test sets neither.
  EXPECT_EQ(read.rig.machine.LogLines("TALKDOO1.LOG"),
            (std::vector<std::string>{"TALKDOOR .114 Firing up!",
                                      "User on-line -> JOHN DOE @ 14:03:27 on 06-21-1992"}));
  // A start that succeeds prints nothing on either side.
  EXPECT_EQ(read.rig.machine.LocalBytes(), "");
  EXPECT_EQ(read.rig.machine.RemoteBytes(), "");
}

TEST(Config, OnLineRecordTakesTimeAndDateFromOneRoundedInstant) {
  // 23:59:59.6 rounds to midnight: the date is then the next day's.
  Read read(DropFile{}, false, [](sim::Machine& m) {
    // The carry runs through every field: 59.6 seconds becomes 60, which moves the minute, the
    // hour, the day, the month and the year. Taking the time and the date from separate readings
    // could give 00:00:00 with the old date.
    m.SetClock(23, 59, 59.6);
    m.SetDate(12, 31, 1999);
  });
  ASSERT_FALSE(read.ended);
  EXPECT_EQ(read.rig.machine.LogLines("TALKDOO1.LOG").at(1),
            "User on-line -> JOHN DOE @ 00:00:00 on 01-01-2000");
}

// One deviation from the default drop file: `change` edits it before it is written, and `check`
// looks at the session the door made of it.
struct DropCase {
  const char* name;
  std::function<void(DropFile&)> change;
  bool programB;
  std::function<void(const door::Session&)> check;
};

TEST(Config, DropFileEdgeCases) {
  using S = const door::Session&;
  const std::vector<DropCase> cases = {
      {"Com0IsLocalMode", [](DropFile& d) { d.com = "COM0"; }, false,
       [](S s) {
         // COM0 switches to local mode and leaves both remote flags off, while the graphics
         // setting still comes from the file.
         EXPECT_EQ(s.ComPort, 0);
         EXPECT_EQ(s.LocalMode, 1);
         EXPECT_EQ(s.Online, 0);
         EXPECT_EQ(s.RemoteOn, 0);
         EXPECT_EQ(s.Graphics, 1);
       }},
      {"Com2WithFossilIsFossilPort1",
       [](DropFile& d) {
         d.com = "COM2";
         d.fossil = "-1";
       },
       false,
       [](S s) {
         // FOSSIL ports count from 0, so COM2 becomes 2 - 1 = 1. The next case has the same line
         // without the FOSSIL flag and keeps 2.
         EXPECT_EQ(s.ComPort, 1);
         EXPECT_EQ(s.FossilFlag, -1);
         EXPECT_EQ(s.Online, 1);
       }},
      {"Com2WithoutFossilKeepsTheComNumber", [](DropFile& d) { d.com = "COM2"; }, false,
       [](S s) { EXPECT_EQ(s.ComPort, 2); }},
      {"BlankAfterThePortNameIsLocalMode", [](DropFile& d) { d.com = "COM1 "; }, false,
       [](S s) {
         // The text keeps its trailing blank, and that blank is enough to make the number 0
         // instead of 1, hence local mode.
         EXPECT_EQ(s.ComPortText, "COM1 ");
         EXPECT_EQ(s.ComPort, 0);
         EXPECT_EQ(s.LocalMode, 1);
       }},
      {"EmptyPortLineIsLocalMode", [](DropFile& d) { d.com = ""; }, false,
       [](S s) { EXPECT_EQ(s.LocalMode, 1); }},
      {"SpeedAndParameters", [](DropFile& d) { d.speed = "9600 BAUD,N,8,1"; }, false,
       [](S s) {
         // The line is split at its first comma only: the number in front of " BAUD" is the speed,
         // and the remaining commas stay in the parameters.
         EXPECT_EQ(s.BaudRate, 9600);
         EXPECT_EQ(s.LineParams, "N,8,1");
       }},
      {"SpeedZero", [](DropFile& d) { d.speed = "0 BAUD,N,8,1"; }, false,
       [](S s) { EXPECT_EQ(s.BaudRate, 0); }},
      {"SpeedWithoutCommaIsAllSpeed", [](DropFile& d) { d.speed = "57600"; }, false,
       [](S s) {
         // 57600 is above 32767, so the speed must not be clamped to sixteen bits as the graphics,
         // security and FOSSIL numbers are.
         EXPECT_EQ(s.BaudRate, 57600);
         EXPECT_EQ(s.LineParams, "");
       }},
      {"CityKeepsItsCommaLosesTrailingBlanks", [](DropFile& d) { d.city = "SPRINGFIELD, IL   "; },
       false, [](S s) { EXPECT_EQ(s.UserCity, "SPRINGFIELD, IL"); }},
      {"CommaInFirstNameShiftsLaterFields", [](DropFile& d) { d.userFirst = "JOHN, JR"; }, false,
       [](S s) {
         EXPECT_EQ(s.UserFirstName, "JOHN");
         EXPECT_EQ(s.UserLastName, "JR");
         EXPECT_EQ(s.UserCity, "DOE");
         EXPECT_EQ(s.Graphics, 0);  // 'SPRINGFIELD'
         EXPECT_EQ(s.SecurityText, "IL");
         EXPECT_EQ(s.MinutesLeft, 1);  // line 10
         EXPECT_EQ(s.FossilFlag, 10);  // line 11
       }},
      {"QuotedFirstNameKeepsItsComma", [](DropFile& d) { d.userFirst = "\"JOHN, JR\""; }, false,
       [](S s) {
         // Quotes around the field protect the comma and are not part of the name, so the fields
         // after it stay in place.
         EXPECT_EQ(s.UserName, "JOHN, JR DOE");
         EXPECT_EQ(s.UserCity, "SPRINGFIELD, IL");
         EXPECT_EQ(s.SecurityLevel, 10);
       }},
      {"NumbersBeyondSixteenBitsClamped",
       [](DropFile& d) {
         d.graphics = "99999";
         d.security = "70000";
         d.fossil = "-99999";
       },
       false,
       [](S s) {
         // Values stop at the sixteen-bit limits instead of wrapping round: 99999 gives 32767 and
         // -99999 gives -32768. The security text is not clamped and still reads 70000.
         EXPECT_EQ(s.Graphics, 32767);
         EXPECT_EQ(s.SecurityLevel, 32767);
         EXPECT_EQ(s.SecurityText, "70000");
         EXPECT_EQ(s.FossilFlag, -32768);
         EXPECT_EQ(s.ComPort, 1);  // not the FOSSIL's -1
       }},
      {"MinutesWithFraction", [](DropFile& d) { d.minutes = "45.5"; }, false,
       [](S s) { EXPECT_EQ(s.MinutesLeft, 45.5f); }},
      {"ProgramBLocalModeForcesGraphics",
       [](DropFile& d) {
         d.com = "COM0";
         d.graphics = "0";
       },
       true,
       [](S s) {
         // The file says 0, so the 1 can only have been set by the door.
         EXPECT_EQ(s.Graphics, 1);
         EXPECT_EQ(s.LocalMode, 1);
       }},
      {"ProgramBRemoteKeepsGraphicsAndSetsOnline",
       [](DropFile& d) {
         d.graphics = "0";
         d.fossil = "-1";
       },
       true,
       [](S s) {
         EXPECT_EQ(s.Graphics, 0);
         EXPECT_EQ(s.Online, 1);
         EXPECT_EQ(s.RemoteOn, 1);
         EXPECT_EQ(s.ComPort, 0);  // as program A: the FOSSIL's number for COM1
       }},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts again from the defaults, so that one case's change does not reach the next.
    DropFile drop;
    c.change(drop);
    Read read(drop, c.programB);
    // A failed ASSERT leaves the whole test, so the cases after it are not run; a failed EXPECT
    // inside `check` lets them go on.
    ASSERT_FALSE(read.ended);
    c.check(read.s());
  }
}

TEST(Config, ProgramBLogsItsOwnVersion) {
  Read read(DropFile{}, true);
  EXPECT_EQ(read.rig.machine.LogLines("TALKDOO1.LOG").at(0), "TALKDOOR .002 Firing up!");
}

// The same fields, whatever the line ends and the end of the file look like.
TEST(Config, LfFilesUnterminatedLastLineAndCtrlZReadAsCrLf) {
  // Both values are picked to show damage. The trailing blanks must be trimmed whatever the line
  // end is, and the FOSSIL flag stands on the last line, so losing an unterminated line would give
  // 0 instead of -1.
  DropFile drop;
  drop.city = "SPRINGFIELD, IL  ";
  drop.fossil = "-1";
  const std::string crlf = drop.Text();
  std::string lf = drop.Text("\n");
  // Drops the two bytes of the final CR LF and nothing else.
  std::string unterminated = crlf.substr(0, crlf.size() - 2);
  const std::vector<std::pair<const char*, std::string>> forms = {
      {"Lf", lf},
      {"Cr", drop.Text("\r")},
      {"NoFinalLineEnd", unterminated},
      {"CtrlZ", crlf + "\x1a"},
      {"CtrlZAfterUnterminated", unterminated + "\x1a"
                                                "garbage\r\n"},
  };
  Read reference(drop);
  for (const auto& [name, bytes] : forms) {
    SCOPED_TRACE(name);
    // The altered bytes replace the drop file that Read has just written. `bytes` is copied under
    // its own name because C++17 does not let a lambda capture a structured binding directly.
    Read read(drop, false,
              [&, bytes = bytes](sim::Machine& m) { m.WriteFile("BBS/DORINFO1.DEF", bytes); });
    ASSERT_FALSE(read.ended);
    const door::Session& a = reference.s();
    const door::Session& b = read.s();
    EXPECT_EQ(b.BbsName, a.BbsName);
    EXPECT_EQ(b.ComPort, a.ComPort);
    EXPECT_EQ(b.LineParams, a.LineParams);
    EXPECT_EQ(b.UserName, a.UserName);
    // Compared with the literal and not with the reference, which would hide a fault that both
    // readings share. The FOSSIL flag below is checked the same way.
    EXPECT_EQ(b.UserCity, "SPRINGFIELD, IL");
    EXPECT_EQ(b.Graphics, a.Graphics);
    EXPECT_EQ(b.MinutesLeft, a.MinutesLeft);
    EXPECT_EQ(b.FossilFlag, -1);
  }
}

TEST(Config, ShortDropFileReadsMissingLinesAsEmpty) {
  struct Case {
    int lines;
    int graphics, security, fossil;
    float minutes;
    std::string city;
  };
  const std::vector<Case> cases = {
      {12, 1, 10, 0, 45, "SPRINGFIELD, IL"},
      {9, 0, 0, 0, 0, "SPRINGFIELD, IL"},
      {8, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    DropFile drop;
    drop.fossil = "-1";
    const std::string full = drop.Text();
    std::size_t cut = 0;
    // Steps past one CR LF at a time, so `cut` ends just behind the last line to keep. The count
    // must not exceed the file's thirteen lines, or find() would return npos and the sum would
    // wrap round.
    for (int i = 0; i < c.lines; ++i) cut = full.find("\r\n", cut) + 2;
    Read read(drop, false,
              [&](sim::Machine& m) { m.WriteFile("BBS/DORINFO1.DEF", full.substr(0, cut)); });
    ASSERT_FALSE(read.ended);
    EXPECT_EQ(read.s().UserName, "JOHN DOE");
    EXPECT_EQ(read.s().UserCity, c.city);
    EXPECT_EQ(read.s().Graphics, c.graphics);
    EXPECT_EQ(read.s().SecurityLevel, c.security);
    EXPECT_EQ(read.s().MinutesLeft, c.minutes);
    EXPECT_EQ(read.s().FossilFlag, c.fossil);
    EXPECT_EQ(read.s().ComPort, 1);  // no FOSSIL line: the COM number stays
  }
}

// Compared byte for byte with the start of the local output, so the spacing and line ends here
// have to change together with the door's text.
const std::string kHelp =
    "I Cannot find TALKDOO1.CFG!\r\n"
    "I MUST Have that File!\r\n"
    "If you Haven't created it, Here's the format\r\n"
    "TALKDOO1.CFG is the file name\r\n"
    "Line 1: f:\\rbbs             Path to DORINFOx.DEF.  NO BACKSLASH!\r\n"
    "Line 2: f:\\bulletin\\Bull1.  Path to ASCII Bulletin\r\n"
    "Line 3: f:\\bulletin\\Bull1c. Path to ANSI Bulletin\r\n"
    "Line 4: ATE1V1Q0X7&C1&D3    INIT String for modem.  To Respond 'OK'\r\n"
    "IMPORTANT: Modem Init string must ALSO Enable CONNECT Message!\r\n";

TEST(Config, MissingConfigurationShowsTheFormatWaitsLogsAndExits) {
  Rig r;
  sim::CallerOptions caller;
  // A caller is connected on purpose: the empty remote output below then means that the door sent
  // nothing, not that nobody was there.
  r.machine.AttachCaller(caller);
  door::SetCommandLine(r.door, "1");
  ASSERT_TRUE(r.Run([&] { door::ReadConfigAndDropFile(r.door); }));
  const std::string local = r.machine.LocalBytes();
  // Only the beginning is compared, as the farewell follows the help. Escaping both sides keeps
  // control characters readable when the test fails.
  EXPECT_EQ(sim::Escaped(local.substr(0, kHelp.size())), sim::Escaped(kHelp));
  EXPECT_EQ(r.machine.LocalScreen().Row(1), "I Cannot find TALKDOO1.CFG!");
  EXPECT_EQ(r.machine.RemoteBytes(), "");
  // The door gives up before it touches the port.
  EXPECT_FALSE(r.machine.TranscriptHas("open"));
  EXPECT_EQ(r.machine.Transcript().front(), "screen clear");
  // 5 seconds with the help on screen, then the farewell's second.
  EXPECT_TRUE(r.machine.TranscriptHas("end @6.00"));
  EXPECT_EQ(r.machine.LogLines("TALKDOO1.LOG"),
            (std::vector<std::string>{"Didn't find TALKDOO1.CFG file!", " Exited Door."}));
}

TEST(Config, ProgramBNodeWithBlankLooksForItsOwnConfiguration) {
  Rig r(/*programB=*/true);
  // The files are written for node 3, but program B's node is "3 X", so the configuration that is
  // there does not match and must not be used in its place.
  door_test::WriteNode(r.machine, DropFile{}, "3");
  door::SetCommandLine(r.door, "3 x");
  ASSERT_TRUE(r.Run([&] { door::ReadConfigAndDropFile(r.door); }));
  EXPECT_EQ(r.machine.LogLines("TALKDOO3 X.LOG"),
            (std::vector<std::string>{"Didn't find TALKDOO3 X.CFG file!", " Exited Door."}));
}

// A drop file the door cannot use: the same pattern as a missing
// configuration, with the file and the reason named.
TEST(Config, UnusableDropFileIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    // Handed to Read as `prepare`, so it runs on a node whose files are otherwise in order.
    std::function<void(sim::Machine&)> spoil;
    std::vector<std::string> screen;  // leading rows of the local screen
    std::string log;
  };
  const std::string seven = DropFile{}.Text().substr(0, DropFile{}.Text().find("DOE\r\n"));
  const std::vector<Case> cases = {
      {"Missing",
       [](sim::Machine& m) { std::filesystem::remove(m.directory() + "/BBS/DORINFO1.DEF"); },
       {"I Cannot read C:\\BBS\\DORINFO1.DEF!", "Reason: No such file or directory",
        "Line 1 of TALKDOO1.CFG is the path to DORINFOx.DEF.  NO BACKSLASH!"},
       "Can't read DORINFO1.DEF: No such file or directory"},
      {"WrongDirectory",
       [](sim::Machine& m) { m.WriteFile("TALKDOO1.CFG", "C:\\NOWHERE\r\n"); },
       {"I Cannot read C:\\NOWHERE\\DORINFO1.DEF!", "Reason: No such file or directory"},
       "Can't read DORINFO1.DEF: No such file or directory"},
      {"IsADirectory",
       [](sim::Machine& m) {
         // The file has to go first, since a directory cannot be created where a regular file of
         // that name stands.
         std::filesystem::remove(m.directory() + "/BBS/DORINFO1.DEF");
         std::filesystem::create_directories(m.directory() + "/BBS/DORINFO1.DEF");
       },
       {"I Cannot read C:\\BBS\\DORINFO1.DEF!", "Reason: is a directory"},
       "Can't read DORINFO1.DEF: is a directory"},
      {"SevenLines",
       [seven](sim::Machine& m) { m.WriteFile("BBS/DORINFO1.DEF", seven); },
       {"The drop file C:\\BBS\\DORINFO1.DEF is too short!",
        "It has 7 lines of 13; the caller's name is on lines 7 and 8."},
       "Drop file DORINFO1.DEF too short: 7 lines!"},
      {"Empty",
       [](sim::Machine& m) { m.WriteFile("BBS/DORINFO1.DEF", "\x1a"); },
       {"The drop file C:\\BBS\\DORINFO1.DEF is too short!"},
       "Drop file DORINFO1.DEF too short: 0 lines!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read read(DropFile{}, false, c.spoil);
    ASSERT_TRUE(read.ended);
    // A case may list fewer rows than the door prints; only the listed ones are checked. Screen
    // rows count from 1, hence the + 1.
    for (std::size_t row = 0; row < c.screen.size(); ++row) {
      EXPECT_EQ(read.rig.machine.LocalScreen().Row(static_cast<int>(row) + 1), c.screen[row]);
    }
    EXPECT_EQ(read.rig.machine.RemoteBytes(), "");
    EXPECT_TRUE(read.rig.machine.TranscriptHas("end @6.00"));
    const auto log = read.rig.machine.LogLines("TALKDOO1.LOG");
    EXPECT_EQ(log, (std::vector<std::string>{c.log, " Exited Door."}));
    // By the comparison above, the expected text is also the logged one, so this bounds the length
    // of the real log line.
    EXPECT_LE(c.log.size(), 78u);
  }
}

// The drop file's path on the command line: read by the DOS-name rules (a
// drive letter dropped, each part matched without regard to case), no
// configuration file needed, and one that is there (naming somewhere else)
// not read.
TEST(Config, DropFileNamedOnTheCommandLineIsReadWithoutAConfiguration) {
  for (const bool withConfig : {false, true}) {
    SCOPED_TRACE(withConfig ? "configuration naming elsewhere" : "no configuration");
    Rig r;
    DropFile drop;
    // Differs from the default board name, so finding it in the session proves which file was
    // read.
    drop.bbs = "ENIGMA";
    r.machine.WriteFile("drop/node11/DORINFOa.DEF", drop.Text());
    // If this were read, the door would look in C:\NOWHERE and refuse to start, as in the
    // WrongDirectory case above.
    if (withConfig) r.machine.WriteFile("TALKDOO11.CFG", "C:\\NOWHERE\r\n");
    r.machine.SetDropFile("C:\\DROP\\NODE11\\DORINFOA.DEF");
    door::SetCommandLine(r.door, "11");
    ASSERT_FALSE(r.Run([&] { door::ReadConfigAndDropFile(r.door); })) << r.machine.LocalBytes();
    EXPECT_EQ(r.door.session.BbsName, "ENIGMA");
    EXPECT_EQ(r.door.session.UserName, "JOHN DOE");
    // The directory part as it was given, with its drive letter and capitals, although the
    // directory on disk is in small letters.
    EXPECT_EQ(r.door.session.DropFilePath, "C:\\DROP\\NODE11");
    EXPECT_EQ(r.machine.LogLines("TALKDOO11.LOG")[0], "TALKDOOR .114 Firing up!");
  }
}

// A named drop file the door cannot use: refused as the others are, the
// path as given on the screen and the command line named as where to look.
TEST(Config, UnusableNamedDropFileIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(sim::Machine&)> spoil;
    std::string reason;
  };
  // Not const, because one more case is added below when the test runs as root.
  std::vector<Case> cases = {
      {"Missing", [](sim::Machine&) {}, "No such file or directory"},
      {"IsADirectory",
       [](sim::Machine& m) {
         std::filesystem::create_directories(m.directory() + "/node2/DORINFO2.DEF");
       },
       "is a directory"},
  };
  // Giving a link to another user takes root's rights, so without them this case is left out and
  // the other two still run.
  if (::geteuid() == 0) {
    // A link another user planted where the drop file goes, to a file only
    // root may read: refused, not followed.
    cases.push_back({"PlantedLink",
                     [](sim::Machine& m) {
                       // The first line is a marker to search for in the output. A complete drop
                       // file follows it, so a door that did follow the link would have enough
                       // lines to start and would fail the test, not be refused as too short.
                       m.WriteFile("secret", "root:$6$secrethash\r\n" + DropFile{}.Text());
                       ::chmod((m.directory() + "/secret").c_str(), 0600);
                       std::filesystem::create_directories(m.directory() + "/node2");
                       const std::string link = m.directory() + "/node2/DORINFO2.DEF";
                       ASSERT_EQ(::symlink((m.directory() + "/secret").c_str(), link.c_str()), 0);
                       // lchown changes the owner of the link itself, where chown would change the
                       // file behind it. A group of -1 leaves the group as it is.
                       ASSERT_EQ(::lchown(link.c_str(), 64998, static_cast<gid_t>(-1)), 0);
                     },
                     "a link owned by uid 64998 is not followed"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    // Called directly and not through Read, so no configuration or default drop file is written;
    // "Missing" therefore has nothing to do.
    c.spoil(r.machine);
    r.machine.SetDropFile("/node2/DORINFO2.DEF");
    door::SetCommandLine(r.door, "2");
    ASSERT_TRUE(r.Run([&] { door::ReadConfigAndDropFile(r.door); }));
    EXPECT_EQ(r.machine.LocalScreen().Row(1), "I Cannot read /node2/DORINFO2.DEF!");
    EXPECT_EQ(r.machine.LocalScreen().Row(2), "Reason: " + c.reason);
    EXPECT_EQ(r.machine.LocalScreen().Row(3),
              "Check the drop file's path on the command line (--drop-file).");
    // Even a refusal must not show the contents of the file behind the link. The exact comparison
    // of the log below rules it out there too.
    EXPECT_EQ(r.machine.LocalBytes().find("secrethash"), std::string::npos);
    EXPECT_EQ(r.machine.RemoteBytes(), "");
    EXPECT_EQ(r.machine.LogLines("TALKDOO2.LOG"),
              (std::vector<std::string>{"Can't read DORINFO2.DEF: " + c.reason, " Exited Door."}));
  }
}

}  // namespace
