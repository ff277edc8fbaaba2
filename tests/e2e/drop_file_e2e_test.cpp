// Drop files as BBS packages write them: a network caller's COM0 with the
// port bound by --com, whatever the line ends, and blanks around the speed
// line's parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;

// Builds drop files that differ only in line ends and speed line, and plays a short chat with
// each. DropFile ends every line with lineEnd, the last one too. Each run must open the chat, pass
// the caller's typing to the sysop and exit.
std::string DropFile(const std::string& lineEnd, const std::string& speed) {
  const std::vector<std::string> lines = {
      "ORBIT BBS",       "JANE", "SYSOP", "COM0", speed, "0", "GUEST", "CALLER",
      "SPRINGFIELD, IL", "1",    "10",    "45",   "0"};
  std::string text;
  for (const std::string& line : lines) text += line + lineEnd;
  return text;
}

TEST(DropFileE2e, Com0NamesTheBoundPortWhateverTheLineEndsAndTheSpeedLineBlanks) {
  struct Case {
    const char* name;
    std::string lineEnd, speed;
  };
  const std::vector<Case> cases = {
      {"CR LF", "\r\n", "38400 BAUD,N,8,1"},
      {"CR only", "\r", "38400 BAUD,N,8,1"},
      {"LF only", "\n", "38400 BAUD,N,8,1 "},
      {"CR only, blanks and a tab", "\r", "38400 BAUD, N,\t8, 1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Node node = e2e::NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
    // The harness's own drop file is switched off, so the one given in files is the one under
    // test.
    node.writeDropFile = false;
    node.files = {{"DORINFO1.DEF", DropFile(c.lineEnd, c.speed)}};
    DoorRun run(node);
    ASSERT_TRUE(run.ChatOpen("ORBIT BBS presents ORBIT Chat")) << run.Dump();
    ASSERT_TRUE(run.CallerTypes("hi")) << run.Dump();
    ASSERT_TRUE(run.SysopSees("hi")) << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
    const std::vector<std::string> log = run.Log();
    ASSERT_GE(log.size(), 3u) << run.Dump();
    // The third record names the driver, after the start and on-line records; this text shows that
    // COM0 still led to the serial port.
    EXPECT_EQ(log[2], "FOSSIL overridden or Not Present.  Normal Comm Routines activated!");
  }
}

}  // namespace
