// The demo door host: a telnet caller on 127.0.0.1 reaches the door, and the
// host takes the next caller once the door has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"

namespace {

// Starts the host in place of the door, calls it, chats, ends the chat from the sysop's side and
// checks that the line drops while the host keeps running.
TEST(DoorHost, RunsTheDoorForATelnetCallerAndHangsUpAfterIt) {
  const std::filesystem::path host =
      std::filesystem::path(TALKDOOR_BIN).parent_path() / "door-host";
  // The host is looked for beside the door's own binary; a build without it skips the test instead
  // of failing.
  if (!std::filesystem::exists(host)) GTEST_SKIP() << "door-host is not built";
  e2e::Node node;
  node.program = host.string();
  node.line = e2e::CallerLine::kDoorHost;
  e2e::DoorRun run(node);
  ASSERT_TRUE(run.CallTheHost()) << run.Dump();
  ASSERT_TRUE(run.ChatOpen("DOOR HOST presents ORBIT Chat")) << run.Dump();
  EXPECT_NE(run.caller().Row(13).find("GUEST CALLER"), std::string::npos) << run.Dump();
  ASSERT_TRUE(run.CallerTypes("hello")) << run.Dump();
  ASSERT_TRUE(run.SysopSees("hello")) << run.Dump();

  // Only a waiting message printed after this point counts, so one from before the call cannot
  // satisfy the search below.
  const std::size_t mark = run.SysopBytes().size();
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.CallerSees("Chat over.  BBS resuming")) << run.Dump();
  ASSERT_TRUE(run.Until([&] { return run.CallerLineDropped(); }, 15)) << run.Dump();
  ASSERT_TRUE(run.Until(
      [&] { return run.SysopBytes().find("waiting for a caller", mark) != std::string::npos; }, 10))
      << run.Dump();
  EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
  EXPECT_TRUE(run.Running()) << "the host waits for the next caller";
}

}  // namespace
