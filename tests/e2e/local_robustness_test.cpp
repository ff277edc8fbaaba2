// The built programs against what the sysop's own side can throw at them:
// key sequences that once crashed the key decoder, stop and continue.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;

const std::string kTitleA = "\xB5 ORBIT BBS presents ORBIT Chat \xC6";
const std::string kTitleB = "\xB0*>>> ORBIT BBS presents ORBIT Chat <<<*\xB0";

// Each once ended both programs with SIGSEGV, from any terminal type.
const std::vector<std::string> kCrashKeys = {"\x1b[\x7f\x1b[$F", "\x9b\x1b[\"A",
                                             "\x9b\x7f\x1b[*D", "\x1b]\x1b[\x9c\x1b[\"A"};

TEST(LocalKeys, KeysThatOnceCrashedTheDecoderLeaveTheChatRunning) {
  for (const bool programB : {false, true}) {
    SCOPED_TRACE(programB ? "program B" : "program A");
    DoorRun run(e2e::NodeFor(programB ? TALKDOOR_B_BIN : TALKDOOR_BIN, CallerLine::kSerialPty));
    ASSERT_TRUE(run.ChatOpen(programB ? kTitleB : kTitleA)) << run.Dump();
    std::string all;
    for (const std::string& keys : kCrashKeys) {
      run.SysopKeys(keys);
      all += keys;
    }
    run.SysopKeys(all);  // piled up, as during a pause, and decoded together
    run.SysopKeys("still here");
    ASSERT_TRUE(run.CallerSees("still here")) << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
    EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0) << run.Status();
    ASSERT_FALSE(run.Log().empty());
    EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
  }
}

}  // namespace
