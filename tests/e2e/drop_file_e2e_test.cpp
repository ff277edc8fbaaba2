// Drop files as BBS packages write them: a network caller's COM0 with the
// port bound by --com, whatever the line ends, and blanks around the speed
// line's parameters; drop files that are no drop file, refused at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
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

// 2.7 MB of random bytes, with no ^Z to end the text early.
std::string RandomBytes() {
  std::string bytes(2700 * 1024, '\0');
  unsigned x = 1994;
  for (char& byte : bytes) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<char>(x >> 24);
    if (byte == '\x1a') byte = '\x1b';
  }
  return bytes;
}

// Each refused with its reason on standard error and the drop file's exit
// status, after the five seconds the sysop has to read the screen: never a
// door in local mode waiting out the idle limit.
TEST(DropFileE2e, FilesThatAreNoDropFileAreRefusedAtOnce) {
  struct Case {
    const char* file;
    std::string bytes;
    std::string says;
  };
  const std::string random = RandomBytes();
  const std::vector<Case> cases = {
      {"DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\n",
       "talkdoor: the drop file DOOR.SYS is too short: 5 lines of 31 or 52"},
      {"door32.sys", "hello\nthere\nthis\nis\nnot\na\ndrop\nfile\nat\nall\n!\n",
       "talkdoor: the drop file door32.sys is not a DOOR32.SYS: line 1 is \"hello\", not the "
       "comm type 0, 1 or 2"},
      {"CHAIN.TXT", random, "talkdoor: the drop file CHAIN.TXT is not a text file"},
      {"DORINFO1.DEF", random, "talkdoor: the drop file DORINFO1.DEF is not a text file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::Node node = e2e::NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
    node.writeDropFile = false;
    node.files = {{c.file, c.bytes}};
    node.options = {"--drop-file", c.file};
    const auto start = std::chrono::steady_clock::now();
    DoorRun run(node);
    ASSERT_TRUE(run.Exits(30)) << run.Dump();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 15) << run.Dump();
    ASSERT_TRUE(WIFEXITED(run.Status())) << run.Dump();
    EXPECT_EQ(WEXITSTATUS(run.Status()), 4) << run.Dump();
    EXPECT_NE(run.SysopBytes().find(c.says), std::string::npos) << run.SysopBytes();
  }
}

}  // namespace
