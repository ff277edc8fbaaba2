// Drop files as the common Linux BBS packages write them: each form gives the
// right Session fields and driver mode.
#include <gtest/gtest.h>

#include "door/comm/output.h"
#include "door/session/config.h"
#include "tests/session_rig.h"

namespace {

struct PackageCase {
  const char* package;
  std::string node;
  // Where the package writes the drop file (below the machine's directory),
  // and how the README's set-up has the door find it: on the command line
  // (--drop-file) or through line 1 of TALKDOOn.CFG naming `configDir`.
  std::string path;
  bool named;
  std::string configDir;
  std::string text;
  // What the door must make of it.
  std::string bbs, sysop, comText, user, city;
  float baud;
  std::string params;
  int graphics, security;
  float minutes;
  int comPort;
  door::DriverMode mode;
};

std::string Lines(std::initializer_list<const char*> lines, const char* end) {
  std::string out;
  for (const char* line : lines) out += std::string(line) + end;
  return out;
}

// Each package's drop file as its current source writes it.
TEST(BbsDropFiles, EachPackagesFormReadsIntoTheSession) {
  const std::vector<PackageCase> cases = {
      // Synchronet, RBBS/QuickBBS DORINFO#.DEF in the node directory: named
      // in hex (node 11 is DORINFOB.DEF), 12 lines (no FOSSIL line), all in
      // upper case, LF with "Native Executable" (CR LF without), COM1 for a
      // remote caller, "<speed> BAUD,N,8,1". %f names it on the command line.
      {"Synchronet", "11", "sbbs/node11/DORINFOB.DEF", true, "",
       Lines({"VERTRAUEN", "DIGITAL", "MAN", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "DOE",
              "SPRINGFIELD, IL", "1", "50", "60"},
             "\n"),
       "VERTRAUEN", "DIGITAL MAN", "COM1", "JOHN DOE", "SPRINGFIELD, IL", 38400, "N,8,1", 1, 50,
       60, 1, door::DriverMode::Serial},
      // Synchronet for a local logon: COM0, local mode.
      {"Synchronet local", "1", "sbbs/node1/DORINFO1.DEF", true, "",
       Lines({"VERTRAUEN", "DIGITAL", "MAN", "COM0", "38400 BAUD,N,8,1", "0", "DIGITAL", "MAN",
              "", "1", "90", "240"},
             "\r\n"),
       "VERTRAUEN", "DIGITAL MAN", "COM0", "DIGITAL MAN", "", 38400, "N,8,1", 1, 90, 240, 0,
       door::DriverMode::Local},
      // ENiGMA node 11: DORINFOa.DEF (node 10 is DORINFO0.DEF) in
      // <drop file path>/node11/, CR LF, the first word of the user name as
      // both first and last name, always COM1, a bare speed, line 10 2 (any
      // non-zero number is ANSI), line 13 -1.
      {"ENiGMA", "11", "enigma/drop/node11/DORINFOa.DEF", true, "",
       Lines({"ENiGMA BBS", "NuSkooler", "NuSkooler", "COM1", "57600", "0", "jane", "jane",
              "Portland, OR", "2", "20", "546", "-1"},
             "\r\n"),
       "ENiGMA BBS", "NuSkooler NuSkooler", "COM1", "jane jane", "Portland, OR", 57600, "", 2, 20,
       546, 0, door::DriverMode::Fossil},
      // WWIV: dorinfo1.def in the instance's temporary directory, CR LF, the
      // sysop's whole name on line 2 and line 3 empty, the alias on line 7
      // and line 8 empty (aliases allowed), 12 lines. %D names it.
      {"WWIV", "3", "wwiv/e/3/temp/dorinfo1.def", true, "",
       Lines({"WWIV BBS", "The Sysop", "", "COM1", "38400 BAUD,N,8,1", "0", "BOB", "",
              "Toronto, ON", "1", "100", "30"},
             "\r\n"),
       "WWIV BBS", "The Sysop ", "COM1", "BOB ", "Toronto, ON", 38400, "N,8,1", 1, 100, 30, 1,
       door::DriverMode::Serial},
      // Envy: <temp path>/<node>/dorinfo1.def (a bare node-number directory),
      // CR LF, the sysop's whole name on line 2 and a blank on line 3,
      // minutes on line 12, line 13 -1.
      {"Envy", "2", "envy/temp/2/dorinfo1.def", true, "",
       Lines({"Envy BBS", "Andrew Pamment", " ", "COM1", "115200 BAUD,N,8,1", "0", "Carol",
              "White", "Melbourne", "1", "10", "45", "-1"},
             "\r\n"),
       "Envy BBS", "Andrew Pamment ", "COM1", "Carol White", "Melbourne", 115200, "N,8,1", 1, 10,
       45, 0, door::DriverMode::Fossil},
      // Magicka: <bbs path>/node<N>/dorinfo1.def, CR LF, COM1, line 13 -1.
      {"Magicka", "4", "magicka/node4/dorinfo1.def", true, "",
       Lines({"Magicka BBS", "Sys", "Op", "COM1", "38400 BAUD,N,8,1", "0", "ALICE", "SMITH",
              "Sydney", "1", "20", "60", "-1"},
             "\r\n"),
       "Magicka BBS", "Sys Op", "COM1", "ALICE SMITH", "Sydney", 38400, "N,8,1", 1, 20, 60, 0,
       door::DriverMode::Fossil},
      // Mystic: DORINFO1.DEF in the node's temporary directory on every node,
      // found through each node's own TALKDOO1.CFG (see the README).
      {"Mystic", "1", "mystic/temp3/DORINFO1.DEF", false, "/mystic/temp3",
       Lines({"Mystic Node", "Sysop", "Person", "COM1", "115200 BAUD,N,8,1", "0", "ALICE", "SMITH",
              "Sydney", "1", "255", "120", "0"},
             "\n"),
       "Mystic Node", "Sysop Person", "COM1", "ALICE SMITH", "Sydney", 115200, "N,8,1", 1, 255,
       120, 1, door::DriverMode::Serial},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.package);
    door_test::Rig r;
    r.door.session.NodeNumber = c.node;
    r.machine.WriteFile(c.path, c.text);
    if (c.named) {
      r.machine.SetDropFile("/" + c.path);
    } else {
      r.machine.WriteFile("TALKDOO" + c.node + ".CFG", c.configDir + "\n");
    }
    ASSERT_FALSE(r.Run([&] { door::ReadConfigAndDropFile(r.door); })) << r.machine.LocalBytes();
    const door::Session& s = r.door.session;
    EXPECT_EQ(s.BbsName, c.bbs);
    EXPECT_EQ(s.SysopName, c.sysop);
    EXPECT_EQ(s.ComPortText, c.comText);
    EXPECT_EQ(s.UserName, c.user);
    EXPECT_EQ(s.UserCity, c.city);
    EXPECT_EQ(s.BaudRate, c.baud);
    EXPECT_EQ(s.LineParams, c.params);
    EXPECT_EQ(s.Graphics, c.graphics);
    EXPECT_EQ(s.SecurityLevel, c.security);
    EXPECT_EQ(s.MinutesLeft, c.minutes);
    EXPECT_EQ(s.ComPort, c.comPort);
    EXPECT_EQ(door::Mode(r.door), c.mode);
  }
}

// Through the configuration, Synchronet's hex names are found from node 10.
TEST(BbsDropFiles, HexNamesAreFoundThroughTheConfiguration) {
  door_test::Rig r;
  r.door.session.NodeNumber = "11";
  r.machine.WriteFile("TALKDOO11.CFG", "/sbbs/node11\n");
  r.machine.WriteFile("sbbs/node11/DORINFOB.DEF",
                      Lines({"HEX", "A", "B", "COM1", "0", "0", "C", "D"}, "\n"));
  ASSERT_FALSE(r.Run([&] { door::ReadConfigAndDropFile(r.door); }));
  EXPECT_EQ(r.door.session.BbsName, "HEX");
}

TEST(BbsDropFiles, TheDecimalNameWinsOverTheHexOne) {
  door_test::Rig r;
  r.door.session.NodeNumber = "10";
  r.machine.WriteFile("TALKDOO10.CFG", "/bbs\n");
  r.machine.WriteFile("bbs/DORINFO10.DEF", Lines({"DECIMAL", "A", "B", "COM0", "0", "0", "C", "D"}, "\n"));
  r.machine.WriteFile("bbs/DORINFOA.DEF", Lines({"HEX", "A", "B", "COM0", "0", "0", "C", "D"}, "\n"));
  ASSERT_FALSE(r.Run([&] { door::ReadConfigAndDropFile(r.door); }));
  EXPECT_EQ(r.door.session.BbsName, "DECIMAL");
}

}  // namespace
