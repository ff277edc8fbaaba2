// Every drop-file format as the current BBS packages write it: one fixture
// per package and format (tests/fixtures/drop-files, the bytes as each
// package's own source writes them, for one made-up caller), each read into
// the Session as that package's DORINFO of the same caller is.
#include "door/session/drop_formats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "door/comm/output.h"
#include "door/session/config.h"
#include "tests/session_rig.h"

namespace {

std::string Fixture(const std::string& path) {
  std::ifstream in(std::string(TALKDOOR_FIXTURES) + "/drop-files/" + path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What the door shows of the caller, the sysop and the line.
struct Shown {
  std::string user, city, bbs, sysop;
  int level;
  float minutes;
  int graphics;
  std::string comText;
  float baud;
  door::DriverMode mode;
};

// The made-up caller as a package knows them: Jane Doe of Portland, OR, on
// node 3 of Sam Keeper's Harbour Lights, over telnet.
Shown Caller(float baud, int level = 50, float minutes = 45) {
  return {"Jane Doe", "Portland, OR", "Harbour Lights",        "Sam Keeper", level, minutes, 1,
          "COM1",     baud,           door::DriverMode::Fossil};
}
Shown But(Shown shown, const std::function<void(Shown&)>& change) {
  change(shown);
  return shown;
}
// What the door's own words fill in where a format has no such field.
void NoBbs(Shown& s) {
  s.bbs = "BBS";
}
void NoSysop(Shown& s) {
  s.sysop = "Sysop";
}
void NoCity(Shown& s) {
  s.city = "unknown";
}
// DOOR32.SYS: the BBS software for the board, no sysop, no city.
std::function<void(Shown&)> Door32(const char* software) {
  return [software](Shown& s) {
    s.bbs = software;
    NoSysop(s);
    NoCity(s);
  };
}
// Comm type 0, as most packages write it for a caller on the door's stdio.
void Console(Shown& s) {
  s.comText = "COM0";
  s.mode = door::DriverMode::Local;
}

struct Row {
  const char* fixture;
  Shown shown;
};

std::vector<Row> Rows() {
  const Shown synchronet = Caller(38400), enigma = Caller(57600, 30, 546), wwiv = Caller(38400),
              mystic = Caller(38400), magicka = Caller(38400), envy = Caller(38400),
              talisman = Caller(38400), vision = Caller(38400), icy = Caller(57600);
  const auto sbbs32 = Door32("Synchronet BBS for Linux  Version 3.22a");
  return {
      // Synchronet: DORINFO in upper case, 12 lines (no FOSSIL line).
      {"synchronet/DORINFO3.DEF",
       {"JANE DOE", "PORTLAND, OR", "HARBOUR LIGHTS", "SAM KEEPER", 50, 45, 1, "COM1", 38400,
        door::DriverMode::Serial}},
      {"synchronet/DOOR.SYS", But(synchronet, NoBbs)},
      // The 31-line form, padded with 21 empty lines: no sysop either.
      {"synchronet/gap/DOOR.SYS", But(synchronet,
                                      [](Shown& s) {
                                        NoBbs(s);
                                        NoSysop(s);
                                      })},
      {"synchronet/DOOR32.SYS", But(synchronet, sbbs32)},
      {"synchronet/stdio/DOOR32.SYS", But(synchronet,
                                          [&](Shown& s) {
                                            sbbs32(s);
                                            Console(s);
                                          })},
      {"synchronet/CHAIN.TXT", But(synchronet,
                                   [](Shown& s) {
                                     s.user = "JANE DOE";
                                     NoCity(s);
                                   })},
      {"synchronet/SFDOORS.DAT", But(synchronet,
                                     [](Shown& s) {
                                       NoBbs(s);
                                       NoSysop(s);
                                     })},
      {"synchronet/CALLINFO.BBS", But(synchronet,
                                      [](Shown& s) {
                                        NoBbs(s);
                                        NoSysop(s);
                                      })},
      // ENiGMA: its DORINFO doubles the first word of each name; its
      // DOOR.SYS says 256 minutes where the others say 546.
      {"enigma/DORINFO3.DEF", But(enigma,
                                  [](Shown& s) {
                                    s.user = "Jane Jane";
                                    s.sysop = "Sam Sam";
                                    s.graphics = 2;
                                  })},
      {"enigma/DOOR.SYS", But(enigma,
                              [](Shown& s) {
                                NoBbs(s);
                                s.minutes = 256;
                              })},
      {"enigma/door32.sys", But(enigma,
                                [](Shown& s) {
                                  Door32("Harbour Lights")(s);
                                  s.baud = 115200;
                                })},
      // WWIV: the alias on line 7 of its DORINFO, the sysop's whole name on
      // line 2; DOOR32.SYS's comm type is 0 on Linux and its minutes are
      // seconds; CHAIN.TXT counts seconds left (2760), CALLINFO.BBS a blank city.
      {"wwiv/dorinfo1.def", But(wwiv,
                                [](Shown& s) {
                                  s.user = "JANE DOE";
                                  s.mode = door::DriverMode::Serial;
                                })},
      {"wwiv/door.sys", But(wwiv, NoBbs)},
      {"wwiv/door32.sys", But(wwiv,
                              [](Shown& s) {
                                Door32("WWIV 5.9.0")(s);
                                Console(s);
                                s.minutes = 2700;
                              })},
      {"wwiv/chain.txt", But(wwiv,
                             [](Shown& s) {
                               NoCity(s);
                               s.minutes = 46;
                             })},
      {"wwiv/callinfo.bbs", But(wwiv,
                                [](Shown& s) {
                                  NoBbs(s);
                                  NoSysop(s);
                                  NoCity(s);
                                })},
      // Mystic 1.10: DOOR32.SYS's comm type 2 names descriptor 0, its stdin.
      {"mystic/DORINFO1.DEF", mystic},
      {"mystic/DOOR.SYS", But(mystic, NoBbs)},
      {"mystic/CHAIN.TXT", But(mystic, NoCity)},
      {"mystic/door32.sys", But(mystic, Door32("Mystic 1.10"))},
      // Magicka: DOOR32.SYS hands over the caller's telnet socket.
      {"magicka/dorinfo1.def", magicka},
      {"magicka/door32.sys", But(magicka, Door32("Magicka 0.16"))},
      {"magicka/door.sys", But(magicka, NoBbs)},
      // Envy: the sysop's whole name on DORINFO's line 2.
      {"envy/dorinfo1.def", But(envy, [](Shown& s) { s.baud = 115200; })},
      {"envy/chain.txt", But(envy,
                             [](Shown& s) {
                               NoCity(s);
                               s.baud = 9600;
                             })},
      {"envy/door32.sys", But(envy,
                              [](Shown& s) {
                                Door32("Envy 0.1-abc1234")(s);
                                Console(s);
                              })},
      {"envy/door.sys", But(envy, NoBbs)},
      // Talisman: no DORINFO; CHAIN.TXT's level is always 0.
      {"talisman/chain.txt", But(talisman,
                                 [](Shown& s) {
                                   NoCity(s);
                                   s.level = 0;
                                   s.baud = 115200;
                                 })},
      {"talisman/door32.sys", But(talisman,
                                  [](Shown& s) {
                                    Door32("Talisman v0.53-abcdef")(s);
                                    Console(s);
                                  })},
      {"talisman/door.sys", But(talisman, NoBbs)},
      // ViSiON/3: the board's name stands for the sysop's in DOOR.SYS, whose
      // line 19 is always 255; its DORINFO and CHAIN.TXT name the sysop "Sysop".
      {"vision3/DOOR.SYS", But(vision,
                               [](Shown& s) {
                                 NoBbs(s);
                                 s.sysop = "Harbour Lights";
                                 s.minutes = 255;
                               })},
      {"vision3/DOOR32.SYS", But(vision,
                                 [](Shown& s) {
                                   Door32("Harbour Lights")(s);
                                   Console(s);
                                 })},
      {"vision3/DORINFO1.DEF", But(vision,
                                   [](Shown& s) {
                                     s.sysop = "Sysop";
                                     s.baud = 115200;
                                   })},
      {"vision3/CHAIN.TXT", But(vision,
                                [](Shown& s) {
                                  s.sysop = "Sysop";
                                  NoCity(s);
                                  s.baud = 9600;
                                })},
      // Icy Board: its DOOR.SYS leaves line 5 (the locked speed) out.
      {"icyboard/DOOR.SYS", But(icy, NoBbs)},
      {"icyboard/door32.sys", But(icy,
                                  [](Shown& s) {
                                    Door32("Icy Board 0.2.0")(s);
                                    Console(s);
                                  })},
      {"icyboard/CHAIN.TXT", But(icy, NoCity)},
      {"icyboard/SFDOORS.DAT", But(icy,
                                   [](Shown& s) {
                                     NoBbs(s);
                                     NoSysop(s);
                                   })},
      {"icyboard/CALLINFO.BBS", But(icy,
                                    [](Shown& s) {
                                      NoBbs(s);
                                      NoSysop(s);
                                    })},
  };
}

TEST(DropFormats, EachPackagesFilesReadAsItsDorinfoOfTheSameCaller) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.fixture);
    const std::string bytes = Fixture(row.fixture);
    ASSERT_FALSE(bytes.empty());
    door_test::Rig r;
    r.door.session.NodeNumber = "3";
    r.machine.WriteFile(row.fixture, bytes);
    r.machine.SetDropFile(std::string("/") + row.fixture);
    ASSERT_FALSE(r.Run([&] { door::ReadConfigAndDropFile(r.door); })) << r.machine.LocalBytes();
    const door::Session& s = r.door.session;
    const Shown& want = row.shown;
    EXPECT_EQ(s.UserName, want.user);
    EXPECT_EQ(s.UserCity, want.city);
    EXPECT_EQ(s.BbsName, want.bbs);
    EXPECT_EQ(s.SysopName, want.sysop);
    EXPECT_EQ(s.SecurityLevel, want.level);
    EXPECT_EQ(s.MinutesLeft, want.minutes);
    EXPECT_EQ(s.Graphics, want.graphics);
    EXPECT_EQ(s.ComPortText, want.comText);
    EXPECT_EQ(s.BaudRate, want.baud);
    EXPECT_EQ(door::Mode(r.door), want.mode);
  }
}

// DOOR32.SYS carries the line: comm type 0 local, 1 a serial handle, 2 a
// socket, with the descriptor the BBS left open.
TEST(DropFormats, Door32NamesTheLineItHandsOver) {
  struct Case {
    const char* comm;
    const char* descriptor;
    door::HandedLine handed;
    long want;
    std::int16_t com;
  };
  const std::vector<Case> cases = {
      {"2", "7", door::HandedLine::kSocket, 7, 1},
      {"1", "5", door::HandedLine::kSerial, 5, 1},
      {"0", "7", door::HandedLine::kNone, -1, 0},
      {"2", "-1", door::HandedLine::kSocket, -1, 1},
      // Only a whole number names a descriptor: never guess one.
      {"2", "7x", door::HandedLine::kSocket, -1, 1},
      {"2", "7.4", door::HandedLine::kSocket, -1, 1},
      {"1", "9999999999", door::HandedLine::kSerial, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.comm) + " " + c.descriptor);
    const std::string bytes =
        std::string(c.comm) + "\r\n" + c.descriptor +
        "\r\n38400\r\nBBS 1.0\r\n1\r\nJane Doe\r\njane\r\n50\r\n45\r\n1\r\n3\r\n";
    const door::DropRead read = door::ReadDoor32Sys(bytes, false);
    ASSERT_EQ(read.problem, door::DropProblem::kNone);
    EXPECT_EQ(read.info.line.handed, c.handed);
    EXPECT_EQ(read.info.line.descriptor, c.want);
    EXPECT_EQ(read.info.line.com, c.com);
    EXPECT_EQ(read.info.line.fossil, -1);
  }
}

// The name the format gives the caller, else the alias; nothing blank.
TEST(DropFormats, AnEmptyRealNameGivesWayToTheAlias) {
  const door::DropRead read =
      door::ReadDoor32Sys("2\n7\n38400\nBBS\n1\n\nwanderer\n50\n45\n1\n3\n", false);
  EXPECT_EQ(read.info.userFirstName, "wanderer");
  EXPECT_EQ(read.info.userLastName, "");
}

TEST(DropFormats, ControlBytesInTheNamesAreDropped) {
  const door::DropRead read = door::ReadDoor32Sys(
      "2\n7\n38400\n\x1b]0;owned\x07"
      "BBS\n1\nJane\x07 \x1b[2JDoe\nj\n50\n45\n1\n3\n",
      false);
  EXPECT_EQ(read.info.bbsName, "]0;ownedBBS");
  EXPECT_EQ(read.info.userFirstName, "Jane");
  EXPECT_EQ(read.info.userLastName, "[2JDoe");
}

// --bbs-name, --sysop-name and --city fill what a format lacks (and stand for
// DOOR32.SYS's BBS software); what a file does say stays.
TEST(DropFormats, TheSysopsNamesFillWhatTheFormatLacks) {
  const platform::DropStandIns given = {"Harbour Lights", "Sam Keeper", "on the Internet"};
  struct Case {
    const char* fixture;
    const char* bbs;
    const char* sysop;
    const char* city;
  };
  const std::vector<Case> cases = {
      {"synchronet/DOOR32.SYS", "Harbour Lights", "Sam Keeper", "on the Internet"},
      {"synchronet/gap/DOOR.SYS", "Harbour Lights", "Sam Keeper", "Portland, OR"},
      {"wwiv/callinfo.bbs", "Harbour Lights", "Sam Keeper", "on the Internet"},
      {"vision3/DOOR.SYS", "Harbour Lights", "Harbour Lights", "Portland, OR"},
      {"mystic/DORINFO1.DEF", "Harbour Lights", "Sam Keeper", "Portland, OR"},
      {"enigma/DORINFO3.DEF", "Harbour Lights", "Sam Sam", "Portland, OR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    door_test::Rig r;
    r.door.session.NodeNumber = "3";
    r.machine.WriteFile(c.fixture, Fixture(c.fixture));
    r.machine.SetDropFile(std::string("/") + c.fixture);
    r.machine.SetStandIns(given);
    ASSERT_FALSE(r.Run([&] { door::ReadConfigAndDropFile(r.door); })) << r.machine.LocalBytes();
    EXPECT_EQ(r.door.session.BbsName, c.bbs);
    EXPECT_EQ(r.door.session.SysopName, c.sysop);
    EXPECT_EQ(r.door.session.UserCity, c.city);
  }
}

TEST(DropFormats, TheKindIsTheFilesNameInAnyLetterCase) {
  using door::DropFileKind;
  const std::vector<std::pair<const char*, DropFileKind>> cases = {
      {"/sbbs/node3/DOOR.SYS", DropFileKind::kDoorSys},
      {"/home/bbs/magicka/node3/door.sys", DropFileKind::kDoorSys},
      {"C:\\BBS\\Door32.Sys", DropFileKind::kDoor32Sys},
      {"temp/3/chain.txt", DropFileKind::kChainTxt},
      {"SFDOORS.DAT", DropFileKind::kSfdoorsDat},
      {"C:CALLINFO.BBS", DropFileKind::kCallinfoBbs},
      {"/sbbs/node11/DORINFOB.DEF", DropFileKind::kDorinfo},
      {"/srv/bbs/caller.txt", DropFileKind::kDorinfo},
      {"/srv/bbs/DOOR.SYS.old", DropFileKind::kDorinfo},
  };
  for (const auto& [path, kind] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(door::DropFileKindOf(path), kind);
  }
}

// Without --drop-file, line 1 of TALKDOOn.CFG names the directory: DORINFOn.DEF
// first, then DOOR32.SYS, DOOR.SYS, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS.
TEST(DropFormats, TheConfigurationsDirectoryIsSearchedInAFixedOrder) {
  struct Case {
    std::vector<const char*> fixtures;  // written into the directory
    const char* bbs;                    // what the file read says
  };
  const std::vector<Case> cases = {
      {{"synchronet/DORINFO3.DEF", "synchronet/DOOR32.SYS", "synchronet/DOOR.SYS"},
       "HARBOUR LIGHTS"},
      {{"synchronet/DOOR32.SYS", "synchronet/DOOR.SYS", "synchronet/CHAIN.TXT"},
       "Synchronet BBS for Linux  Version 3.22a"},
      {{"synchronet/CHAIN.TXT", "synchronet/DOOR.SYS"}, "BBS"},
      {{"synchronet/CALLINFO.BBS", "synchronet/CHAIN.TXT"}, "Harbour Lights"},
      {{"synchronet/CALLINFO.BBS", "synchronet/SFDOORS.DAT"}, "BBS"},
      {{"wwiv/callinfo.bbs"}, "BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixtures.front());
    door_test::Rig r;
    r.door.session.NodeNumber = "3";
    r.machine.WriteFile("TALKDOO3.CFG", "C:\\NODE3\r\n");
    for (const char* fixture : c.fixtures) {
      const std::string name = std::string(fixture).substr(std::string(fixture).rfind('/') + 1);
      r.machine.WriteFile("NODE3/" + name, Fixture(fixture));
    }
    ASSERT_FALSE(r.Run([&] { door::ReadConfigAndDropFile(r.door); })) << r.machine.LocalBytes();
    EXPECT_EQ(r.door.session.BbsName, c.bbs);
  }
}

// Bad forms of every format: a refusal that says which and why, never a
// door in local mode waiting out its idle limit.
TEST(DropFormats, BadFormsAreRefusedWithTheirReason) {
  using door::DropFileKind;
  using door::DropProblem;
  std::string random;
  unsigned x = 2025;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1664525u + 1013904223u;
    random += static_cast<char>(x >> 24);
  }
  const std::string sbbsDoor = Fixture("synchronet/DOOR.SYS");
  struct Case {
    const char* name;
    DropFileKind kind;
    std::string bytes;
    bool cut;
    DropProblem problem;
  };
  const std::vector<Case> cases = {
      {"DOOR.SYS of 19 lines", DropFileKind::kDoorSys, std::string(19, '\n'), false,
       DropProblem::kTooShort},
      {"DOOR.SYS cut at the bound", DropFileKind::kDoorSys, "COM1:\n" + std::string(9000, 'x'),
       true, DropProblem::kTooLarge},
      {"DOOR.SYS without its port", DropFileKind::kDoorSys, "LPT1:" + sbbsDoor.substr(5), false,
       DropProblem::kNotThisFormat},
      {"DOOR32.SYS of 9 lines", DropFileKind::kDoor32Sys, "2\n7\n38400\nX\n1\nA\nB\n5\n45\n", false,
       DropProblem::kTooShort},
      {"DOOR32.SYS of comm type 3", DropFileKind::kDoor32Sys,
       "3\n7\n38400\nX\n1\nA\nB\n5\n45\n1\n3\n", false, DropProblem::kNotThisFormat},
      {"a DOOR.SYS read as CHAIN.TXT", DropFileKind::kChainTxt, sbbsDoor, false,
       DropProblem::kNotThisFormat},
      {"a DOOR.SYS read as SFDOORS.DAT", DropFileKind::kSfdoorsDat, sbbsDoor, false,
       DropProblem::kNotThisFormat},
      {"a DOOR.SYS read as CALLINFO.BBS", DropFileKind::kCallinfoBbs, sbbsDoor, false,
       DropProblem::kNotThisFormat},
      {"random bytes as DORINFO", DropFileKind::kDorinfo, random, false, DropProblem::kNotText},
      {"random bytes as DOOR32.SYS", DropFileKind::kDoor32Sys, random, false,
       DropProblem::kNotText},
      {"CHAIN.TXT empty", DropFileKind::kChainTxt, "", false, DropProblem::kTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(door::ReadDropFileOf(c.kind, c.bytes, c.cut).problem, c.problem);
  }
}

// What the sysop is told, on the screen and in the log, for each kind of refusal.
TEST(DropFormats, ARefusalNamesTheFileItsFormatAndWhy) {
  struct Case {
    const char* file;
    std::string bytes;
    std::vector<std::string> screen;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"DOOR32.SYS",
       "2\r\n7\r\n",
       {"The drop file /bbs/DOOR32.SYS is too short!",
        "It has 2 lines of 11; the caller's name is on line 6."},
       "Drop file DOOR32.SYS too short: 2 lines!"},
      {"door32.sys",
       "telnet\n7\n38400\nX\n1\nA\nB\n5\n45\n1\n3\n",
       {"The drop file /bbs/door32.sys is not a DOOR32.SYS!",
        "Line 1 is \"telnet\", not the comm type 0, 1 or 2."},
       "Drop file door32.sys is not a DOOR32.SYS!"},
      {"DOOR.SYS",
       std::string("COM1:\n\x01\x02\x03\n", 9),
       {"The drop file /bbs/DOOR.SYS is not a text file!",
        "It holds a NUL or another control byte that no drop file has."},
       "Drop file DOOR.SYS is not text!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    door_test::Rig r;
    r.door.session.NodeNumber = "1";
    r.machine.WriteFile(std::string("bbs/") + c.file, c.bytes);
    r.machine.SetDropFile(std::string("/bbs/") + c.file);
    ASSERT_TRUE(r.Run([&] { door::ReadConfigAndDropFile(r.door); }));
    std::string shown;
    for (const std::string& line : c.screen) shown += line + "\r\n";
    EXPECT_NE(r.machine.LocalBytes().find(shown), std::string::npos) << r.machine.LocalBytes();
    const std::vector<std::string> log = r.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), c.log);
  }
}

}  // namespace
