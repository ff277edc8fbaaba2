// The drop file read as a value, the COM0 rule, and the line the door opens
// from what the drop file names.
#include "door/session/drop_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/session/config.h"
#include "tests/node_files.h"
#include "tests/session_rig.h"

namespace {

std::string Dorinfo(const std::string& line4, int lines = door::kDorinfoLines) {
  const std::vector<std::string> all = {
      "ORBIT BBS", "JANE", "SYSOP", line4, "2400 BAUD,N,8,1", "0", "JOHN", "DOE", "SPRINGFIELD, IL",
      "1",         "10",   "45",    "-1"};
  std::string bytes;
  for (int i = 0; i < lines; ++i) bytes += all[static_cast<std::size_t>(i)] + "\r\n";
  return bytes;
}

TEST(DropFileValue, DorinfoReadsToOneValue) {
  const door::DropRead read = door::ReadDorinfo(Dorinfo("COM2"), false);
  ASSERT_EQ(read.problem, door::DropProblem::kNone);
  const door::DropInfo& info = read.info;
  EXPECT_EQ(info.bbsName, "ORBIT BBS");
  EXPECT_EQ(info.sysopFirstName + " " + info.sysopLastName, "JANE SYSOP");
  EXPECT_EQ(info.userFirstName + " " + info.userLastName, "JOHN DOE");
  EXPECT_EQ(info.userCity, "SPRINGFIELD, IL");
  EXPECT_EQ(info.graphics, 1);
  EXPECT_EQ(info.securityLevel, 10);
  EXPECT_EQ(info.minutesLeft, 45);
  EXPECT_EQ(info.line.portText, "COM2");
  EXPECT_EQ(info.line.com, 2);
  EXPECT_EQ(info.line.speed, 2400);
  EXPECT_EQ(info.line.params, "N,8,1");
  EXPECT_EQ(info.line.fossil, -1);
}

TEST(DropFileValue, FilesTheDoorCannotUseAreResults) {
  struct Case {
    int lines;
    bool cutAtBound;
    door::DropProblem problem;
  };
  const std::vector<Case> cases = {
      {7, false, door::DropProblem::kTooShort}, {0, false, door::DropProblem::kTooShort},
      {7, true, door::DropProblem::kTooLarge},  {8, false, door::DropProblem::kNone},
      {8, true, door::DropProblem::kNone},  // the caller's lines are all there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const door::DropRead read = door::ReadDorinfo(Dorinfo("COM1", c.lines), c.cutAtBound);
    EXPECT_EQ(read.problem, c.problem);
    EXPECT_EQ(read.lines, c.lines);
  }
}

TEST(DropFileValue, Com0NamesTheBoundPort) {
  struct Case {
    std::string line4;
    int bound;
    std::string becomes;
    int com;
  };
  const std::vector<Case> cases = {
      {"COM0", 2, "COM2", 2},     {"com0", 1, "com1", 1},
      {"  COM0", 3, "COM3", 3},  // blanks before a field are not part of it
      {"\"COM0\"", 1, "COM1", 1}, {"COM0,extra", 4, "COM4", 4},
      {"COM0 ", 1, "COM0 ", 0},  // the door reads this as port 0 whatever follows
      {"COM0X", 1, "COM0X", 0},   {"COM1", 2, "COM1", 1},
      {"COM0", 0, "COM0", 0},  // nothing bound: read as it stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line4);
    door::DropRead read = door::ReadDorinfo(Dorinfo(c.line4), false);
    door::NameBoundCom(read.info.line, c.bound);
    EXPECT_EQ(read.info.line.portText, c.becomes);
    EXPECT_EQ(read.info.line.com, c.com);
  }
}

// The line is the one the drop file names, or with COM0 the one the machine
// was told of; the door opens it once it has read the file.
TEST(DropFileValue, TheLineTheDropFileNamesIsTheOneTheDoorOpens) {
  struct Case {
    std::string com;
    int bound;
    int caller;
  };
  const std::vector<Case> cases = {{"COM2", 0, 2}, {"COM3", 1, 3}, {"COM0", 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.com);
    sim::Machine m;
    door_test::DropFile drop;
    drop.com = c.com;
    door_test::WriteNode(m, drop);
    m.SetCommandTail("1");
    if (c.bound) m.BindCom(c.bound);
    sim::CallerOptions caller;
    caller.com = c.caller;
    m.AttachCaller(caller);
    m.LocalKey(3, "\x1b");
    door_test::RunProgramA(m);
    const std::string com = std::to_string(c.caller);
    EXPECT_TRUE(m.TranscriptHas("open COM" + com + " 2400 N81"));
  }
}

// DOOR32.SYS names the line itself: the door takes what it names as COM1
// and opens that, unless the command line said where the caller is.
TEST(DropFileValue, TheLineDoor32NamesIsTheOneTheDoorTakes) {
  struct Case {
    std::string comm;
    std::string descriptor;
    int bound;
    std::string taken;  // "" when nothing is taken from the file
  };
  const std::vector<Case> cases = {
      {"2", "7", 0, "take socket 7 as COM1"},
      {"1", "5", 0, "take serial 5 as COM1"},
      {"2", "-1", 0, "take socket -1 as COM1"},  // the machine tells it names none
      {"2", "7", 1, ""},                         // --com wins
      {"0", "7", 0, ""},                         // a local logon
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comm + " " + c.descriptor + " bound " + std::to_string(c.bound));
    sim::Machine m;
    m.WriteFile("DOOR32.SYS",
                c.comm + "\r\n" + c.descriptor +
                    "\r\n38400\r\nBBS 1.0\r\n1\r\nJane Doe\r\njane\r\n50\r\n45\r\n1\r\n1\r\n");
    m.SetDropFile("DOOR32.SYS");
    m.SetCommandTail("1");
    if (c.bound) m.BindCom(c.bound);
    m.AttachCaller(sim::CallerOptions{});
    m.LocalKey(3, "\x1b");
    door_test::RunProgramA(m);
    const std::vector<std::string>& effects = m.Transcript();
    const auto taken = std::find_if(effects.begin(), effects.end(),
                                    [](const std::string& e) { return e.rfind("take ", 0) == 0; });
    const auto opened = std::find_if(effects.begin(), effects.end(), [](const std::string& e) {
      return e.rfind("open COM", 0) == 0;
    });
    if (c.taken.empty()) {
      EXPECT_EQ(taken, effects.end());
    } else {
      ASSERT_NE(taken, effects.end());
      EXPECT_EQ(taken->rfind(c.taken + " @", 0), 0u) << *taken;
      // Taken before the line is opened, and opened as the FOSSIL's COM1.
      ASSERT_NE(opened, effects.end());
      EXPECT_LT(taken, opened);
    }
    if (c.comm != "0") {
      EXPECT_TRUE(m.TranscriptHas("open COM1 fossil"));
    }
  }
}

// A descriptor that is not what DOOR32.SYS says ends the run at once as a
// line the door cannot open, the reason told to whoever started the door,
// on the screen and in the log (a long one without its hint, so that what
// is wrong still fits the record), and no line opened.
TEST(DropFileValue, AHandedLineTheMachineRefusesEndsTheRun) {
  struct Case {
    const char* refusal;
    const char* logged;
  };
  const Case cases[] = {
      {"descriptor 7 is not a socket but a pipe",
       "Cannot take the drop file's line: descriptor 7 is not a socket but a pipe"},
      {"the drop file names no descriptor for its socket (give the caller's line with --com, "
       "e.g. --com 1=stdio)",
       "Drop file's line: the drop file names no descriptor for its socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    sim::Machine m;
    m.WriteFile("DOOR32.SYS",
                "2\r\n7\r\n38400\r\nBBS 1.0\r\n1\r\nJane Doe\r\njane\r\n50\r\n45\r\n1\r\n1\r\n");
    m.SetDropFile("DOOR32.SYS");
    m.SetCommandTail("1");
    m.AttachCaller(sim::CallerOptions{});
    m.RefuseHandedLine(c.refusal);
    const double took = door_test::RunProgramA(m, 60);
    EXPECT_LT(took, 10);
    EXPECT_EQ(m.RunFailure(),
              std::string("line: cannot take the caller's line the drop file names: ") + c.refusal);
    EXPECT_FALSE(m.TranscriptHas("open COM"));
    EXPECT_TRUE(m.LocalScreen().Shows(std::string("Cannot take the caller's line: ") +
                                      std::string(c.refusal).substr(0, 20)));
    const std::vector<std::string> log = m.LogLines("TALKDOO1.LOG");
    EXPECT_NE(std::find(log.begin(), log.end(), c.logged), log.end())
        << ::testing::PrintToString(log);
  }
}

}  // namespace
