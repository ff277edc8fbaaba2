// Program A's start-up sequence, seen in the log and on the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture.h"

namespace {

const std::string kOverridden =
    "FOSSIL overridden or Not Present.  Normal Comm Routines activated!";

TEST(ProgramA, MissingConfigurationEndsBeforeThePortIsTouched) {
  sim::Machine m;
  sim::CallerOptions caller;
  m.AttachCaller(caller);
  m.SetCommandTail("x 2");
  testing_door::RunProgramA(m);
  ASSERT_TRUE(m.Ended());
  EXPECT_EQ(m.LogLines("TALKDOO0.LOG"),
            (std::vector<std::string>{"Didn't find TALKDOO0.CFG file!", " Exited Door."}));
  EXPECT_EQ(m.RemoteBytes(), "");
  EXPECT_FALSE(m.TranscriptHas("serial open"));
  EXPECT_FALSE(m.TranscriptHas("fossil init"));
}

TEST(ProgramA, RunsReadCommChatAndExitInOrder) {
  struct Case {
    const char* name;
    testing_door::DropFile drop;
    std::string driverLine;
  };
  testing_door::DropFile fossil;
  fossil.fossil = "-1";
  const std::vector<Case> cases = {
      {"Local", testing_door::LocalDrop(), kOverridden},
      {"Fossil", fossil, "FOSSIL present and ACTIVATED!"},
      {"Serial", testing_door::DropFile{}, kOverridden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Machine m;
    sim::CallerOptions caller;
    m.AttachCaller(caller);
    testing_door::WriteNode(m, c.drop, "12");
    m.SetCommandTail("  12 /extra");
    m.LocalKey(30, "\x1b");  // the sysop ends the chat
    testing_door::RunProgramA(m);
    ASSERT_TRUE(m.Ended());
    EXPECT_EQ(m.LogLines("TALKDOO12.LOG"),
              (std::vector<std::string>{"TALKDOOR .114 Firing up!",
                                        "User on-line -> JOHN DOE @ 14:03:27 on 06-21-1992",
                                        c.driverLine, "JOHN DOE Exited Door."}));
    EXPECT_NE(m.LocalBytes().find("Chat over.  BBS resuming"), std::string::npos);
  }
}

}  // namespace
