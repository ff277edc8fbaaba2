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
      {.package = "Synchronet",
       .node = "11",
       .path = "sbbs/node11/DORINFOB.DEF",
       .named = true,
       .configDir = "",
       .text = Lines({"VERTRAUEN", "DIGITAL", "MAN", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "DOE",
                      "SPRINGFIELD, IL", "1", "50", "60"},
                     "\n"),
       .bbs = "VERTRAUEN",
       .sysop = "DIGITAL MAN",
       .comText = "COM1",
       .user = "JOHN DOE",
       .city = "SPRINGFIELD, IL",
       .baud = 38400,
       .params = "N,8,1",
       .graphics = 1,
       .security = 50,
       .minutes = 60,
       .comPort = 1,
       .mode = door::DriverMode::Serial},
      // Synchronet for a local logon: COM0, local mode.
      {.package = "Synchronet local",
       .node = "1",
       .path = "sbbs/node1/DORINFO1.DEF",
       .named = true,
       .configDir = "",
       .text = Lines({"VERTRAUEN", "DIGITAL", "MAN", "COM0", "38400 BAUD,N,8,1", "0", "DIGITAL",
                      "MAN", "", "1", "90", "240"},
                     "\r\n"),
       .bbs = "VERTRAUEN",
       .sysop = "DIGITAL MAN",
       .comText = "COM0",
       .user = "DIGITAL MAN",
       .city = "",
       .baud = 38400,
       .params = "N,8,1",
       .graphics = 1,
       .security = 90,
       .minutes = 240,
       .comPort = 0,
       .mode = door::DriverMode::Local},
      // ENiGMA node 11: DORINFOa.DEF (node 10 is DORINFO0.DEF) in
      // <drop file path>/node11/, CR LF, the first word of the user name as
      // both first and last name, always COM1, a bare speed, line 10 2 (any
      // non-zero number is ANSI), line 13 -1.
      {.package = "ENiGMA",
       .node = "11",
       .path = "enigma/drop/node11/DORINFOa.DEF",
       .named = true,
       .configDir = "",
       .text = Lines({"ENiGMA BBS", "NuSkooler", "NuSkooler", "COM1", "57600", "0", "jane", "jane",
                      "Portland, OR", "2", "20", "546", "-1"},
                     "\r\n"),
       .bbs = "ENiGMA BBS",
       .sysop = "NuSkooler NuSkooler",
       .comText = "COM1",
       .user = "jane jane",
       .city = "Portland, OR",
       .baud = 57600,
       .params = "",
       .graphics = 2,
       .security = 20,
       .minutes = 546,
       .comPort = 0,
       .mode = door::DriverMode::Fossil},
      // WWIV: dorinfo1.def in the instance's temporary directory, CR LF, the
      // sysop's whole name on line 2 and line 3 empty, the alias on line 7
      // and line 8 empty (aliases allowed), 12 lines. %D names it. An empty
      // last name leaves no blank after the first.
      {.package = "WWIV",
       .node = "3",
       .path = "wwiv/e/3/temp/dorinfo1.def",
       .named = true,
       .configDir = "",
       .text = Lines({"WWIV BBS", "The Sysop", "", "COM1", "38400 BAUD,N,8,1", "0", "BOB", "",
                      "Toronto, ON", "1", "100", "30"},
                     "\r\n"),
       .bbs = "WWIV BBS",
       .sysop = "The Sysop",
       .comText = "COM1",
       .user = "BOB",
       .city = "Toronto, ON",
       .baud = 38400,
       .params = "N,8,1",
       .graphics = 1,
       .security = 100,
       .minutes = 30,
       .comPort = 1,
       .mode = door::DriverMode::Serial},
      // Envy: <temp path>/<node>/dorinfo1.def (a bare node-number directory),
      // CR LF, the sysop's whole name on line 2 and a blank on line 3,
      // minutes on line 12, line 13 -1.
      {.package = "Envy",
       .node = "2",
       .path = "envy/temp/2/dorinfo1.def",
       .named = true,
       .configDir = "",
       .text = Lines({"Envy BBS", "Andrew Pamment", " ", "COM1", "115200 BAUD,N,8,1", "0", "Carol",
                      "White", "Melbourne", "1", "10", "45", "-1"},
                     "\r\n"),
       .bbs = "Envy BBS",
       .sysop = "Andrew Pamment",
       .comText = "COM1",
       .user = "Carol White",
       .city = "Melbourne",
       .baud = 115200,
       .params = "N,8,1",
       .graphics = 1,
       .security = 10,
       .minutes = 45,
       .comPort = 0,
       .mode = door::DriverMode::Fossil},
      // Magicka: <bbs path>/node<N>/dorinfo1.def, CR LF, COM1, line 13 -1.
      {.package = "Magicka",
       .node = "4",
       .path = "magicka/node4/dorinfo1.def",
       .named = true,
       .configDir = "",
       .text = Lines({"Magicka BBS", "Sys", "Op", "COM1", "38400 BAUD,N,8,1", "0", "ALICE", "SMITH",
                      "Sydney", "1", "20", "60", "-1"},
                     "\r\n"),
       .bbs = "Magicka BBS",
       .sysop = "Sys Op",
       .comText = "COM1",
       .user = "ALICE SMITH",
       .city = "Sydney",
       .baud = 38400,
       .params = "N,8,1",
       .graphics = 1,
       .security = 20,
       .minutes = 60,
       .comPort = 0,
       .mode = door::DriverMode::Fossil},
      // Mystic: DORINFO1.DEF in the node's temporary directory on every node,
      // found through each node's own TALKDOO1.CFG (see the README).
      {.package = "Mystic",
       .node = "1",
       .path = "mystic/temp3/DORINFO1.DEF",
       .named = false,
       .configDir = "/mystic/temp3",
       .text = Lines({"Mystic Node", "Sysop", "Person", "COM1", "115200 BAUD,N,8,1", "0", "ALICE",
                      "SMITH", "Sydney", "1", "255", "120", "0"},
                     "\n"),
       .bbs = "Mystic Node",
       .sysop = "Sysop Person",
       .comText = "COM1",
       .user = "ALICE SMITH",
       .city = "Sydney",
       .baud = 115200,
       .params = "N,8,1",
       .graphics = 1,
       .security = 255,
       .minutes = 120,
       .comPort = 1,
       .mode = door::DriverMode::Serial},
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
    const std::string log = r.machine.ReadFile("TALKDOO" + c.node + ".LOG");
    EXPECT_EQ(log.size(), 160u) << "two 80-byte records";
    EXPECT_EQ(log.substr(80, 16 + c.user.size() + 3), "User on-line -> " + c.user + " @ ");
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
  r.machine.WriteFile("bbs/DORINFO10.DEF",
                      Lines({"DECIMAL", "A", "B", "COM0", "0", "0", "C", "D"}, "\n"));
  r.machine.WriteFile("bbs/DORINFOA.DEF",
                      Lines({"HEX", "A", "B", "COM0", "0", "0", "C", "D"}, "\n"));
  ASSERT_FALSE(r.Run([&] { door::ReadConfigAndDropFile(r.door); }));
  EXPECT_EQ(r.door.session.BbsName, "DECIMAL");
}

}  // namespace
