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
  std::string fileName;  // as the package names it, in the drop directory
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

TEST(BbsDropFiles, EachPackagesFormReadsIntoTheSession) {
  const std::vector<PackageCase> cases = {
      // Synchronet: node in hex, 12 lines (no FOSSIL line), LF, COM0 for a
      // network caller, "<speed> BAUD,N,8,1".
      {"Synchronet", "10", "DORINFOA.DEF",
       Lines({"Vertrauen", "Digital", "Man", "COM0", "38400 BAUD,N,8,1", "0", "JOHN", "DOE",
              "Springfield, IL", "1", "50", "60"},
             "\n"),
       "Vertrauen", "Digital Man", "COM0", "JOHN DOE", "Springfield, IL", 38400, "N,8,1", 1, 50,
       60, 0, door::DriverMode::Local},
      // ENiGMA: upper case, CR LF, always COM1, a bare speed, line 13 -1.
      {"ENiGMA", "1", "DORINFO1.DEF",
       Lines({"ENiGMA BBS", "Sys", "Op", "COM1", "57600", "0", "Jane", "Caller", "Portland, OR",
              "1", "20", "45", "-1"},
             "\r\n"),
       "ENiGMA BBS", "Sys Op", "COM1", "Jane Caller", "Portland, OR", 57600, "", 1, 20, 45, 0,
       door::DriverMode::Fossil},
      // Mystic: LF, COM1, FOSSIL line 0.
      {"Mystic", "2", "DORINFO2.DEF",
       Lines({"Mystic Node", "Sysop", "Person", "COM1", "115200 BAUD,N,8,1", "0", "ALICE", "SMITH",
              "Sydney", "1", "255", "120", "0"},
             "\n"),
       "Mystic Node", "Sysop Person", "COM1", "ALICE SMITH", "Sydney", 115200, "N,8,1", 1, 255,
       120, 1, door::DriverMode::Serial},
      // WWIV: lower-case file name, LF.
      {"WWIV", "1", "dorinfo1.def",
       Lines({"WWIV BBS", "THE", "SYSOP", "COM1", "19200 BAUD,N,8,1", "0", "BOB", "JONES",
              "Toronto, ON", "1", "100", "30", "0"},
             "\n"),
       "WWIV BBS", "THE SYSOP", "COM1", "BOB JONES", "Toronto, ON", 19200, "N,8,1", 1, 100, 30, 1,
       door::DriverMode::Serial},
      // Magicka, Envy, Talisman: lower case, CR LF, COM1, line 13 -1; Envy
      // writes seconds into the minutes line (kept, never enforced).
      {"Envy", "1", "dorinfo1.def",
       Lines({"Envy BBS", "Andrew", "Pamment", "COM1", "38400 BAUD,N,8,1", "0", "CAROL", "WHITE",
              "Melbourne", "1", "10", "3600", "-1"},
             "\r\n"),
       "Envy BBS", "Andrew Pamment", "COM1", "CAROL WHITE", "Melbourne", 38400, "N,8,1", 1, 10,
       3600, 0, door::DriverMode::Fossil},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.package);
    session_test::Rig r;
    r.door.session.NodeNumber = c.node;
    r.machine.WriteFile("TALKDOO" + c.node + ".CFG", "/bbs/node\n");
    r.machine.WriteFile("bbs/node/" + c.fileName, c.text);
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

TEST(BbsDropFiles, TheDecimalNameWinsOverTheHexOne) {
  session_test::Rig r;
  r.door.session.NodeNumber = "10";
  r.machine.WriteFile("TALKDOO10.CFG", "/bbs\n");
  r.machine.WriteFile("bbs/DORINFO10.DEF", Lines({"DECIMAL", "A", "B", "COM0", "0", "0", "C", "D"}, "\n"));
  r.machine.WriteFile("bbs/DORINFOA.DEF", Lines({"HEX", "A", "B", "COM0", "0", "0", "C", "D"}, "\n"));
  ASSERT_FALSE(r.Run([&] { door::ReadConfigAndDropFile(r.door); }));
  EXPECT_EQ(r.door.session.BbsName, "DECIMAL");
}

}  // namespace
