// Program A's start-up sequence, seen in the log and on the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/node_files.h"

namespace {

const std::string kOverridden =
    "FOSSIL overridden or Not Present.  Normal Comm Routines activated!";

TEST(ProgramA, MissingConfigurationEndsBeforeThePortIsTouched) {
  sim::Machine m;
  sim::CallerOptions caller;
  m.AttachCaller(caller);
  m.SetCommandTail("x 2");
  door_test::RunProgramA(m);
  ASSERT_TRUE(m.Ended());
  EXPECT_EQ(m.LogLines("TALKDOO0.LOG"),
            (std::vector<std::string>{"Didn't find TALKDOO0.CFG file!", " Exited Door."}));
  EXPECT_EQ(m.RemoteBytes(), "");
  EXPECT_FALSE(m.TranscriptHas("open"));
}

// No sysop's side to chat with (its socket squatted): the caller goes back to
// the BBS at once, the log says why; both programs, the drop file found by
// the configuration file or named on the command line.
TEST(ProgramA, NoSysopsSideEndsAtOnceAndLogsWhy) {
  for (const bool programB : {false, true})
    for (const bool dropFileNamed : {false, true}) {
      SCOPED_TRACE(std::string(programB ? "B" : "A") + (dropFileNamed ? " --drop-file" : ""));
      sim::Machine m;
      m.AttachCaller(sim::CallerOptions{});
      door_test::WriteNode(m, door_test::DropFile{});
      if (dropFileNamed) m.SetDropFile("C:\\BBS\\DORINFO1.DEF");
      m.SetCommandTail("1");
      m.FailLocalSide("TALKDOO1.SOCK is served by uid 64998");
      programB ? door_test::RunProgramB(m) : door_test::RunProgramA(m);
      ASSERT_TRUE(m.Ended());
      EXPECT_EQ(m.LogLines("TALKDOO1.LOG"),
                (std::vector<std::string>{"No sysop screen: TALKDOO1.SOCK is served by uid 64998",
                                          " Exited Door."}));
      EXPECT_EQ(m.RemoteBytes(), "");
      EXPECT_EQ(
          m.RunFailure(),
          "no sysop side: no sysop's screen for node 1: TALKDOO1.SOCK is served by uid 64998");
      EXPECT_LE(m.Now(), 2) << "the exit's own pause only";
    }
}

TEST(ProgramA, RunsReadCommChatAndExitInOrder) {
  struct Case {
    const char* name;
    door_test::DropFile drop;
    std::string driverLine;
  };
  door_test::DropFile fossil;
  fossil.fossil = "-1";
  const std::vector<Case> cases = {
      {"Local", door_test::LocalDrop(), kOverridden},
      {"Fossil", fossil, "FOSSIL present and ACTIVATED!"},
      {"Serial", door_test::DropFile{}, kOverridden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Machine m;
    sim::CallerOptions caller;
    m.AttachCaller(caller);
    door_test::WriteNode(m, c.drop, "12");
    m.SetCommandTail("  12 /extra");
    m.LocalKey(30, "\x1b");  // the sysop ends the chat
    door_test::RunProgramA(m);
    ASSERT_TRUE(m.Ended());
    EXPECT_EQ(m.LogLines("TALKDOO12.LOG"),
              (std::vector<std::string>{"TALKDOOR .114 Firing up!",
                                        "User on-line -> JOHN DOE @ 14:03:27 on 06-21-1992",
                                        c.driverLine, "JOHN DOE Exited Door."}));
    EXPECT_NE(m.LocalBytes().find("Chat over.  BBS resuming"), std::string::npos);
  }
}

}  // namespace
