// The built programs against what the sysop's own side can throw at them:
// key sequences that once crashed the key decoder, stop and continue.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/wait.h>
#include <termios.h>

#include <cerrno>
#include <fstream>
#include <iterator>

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

// The state letter of a process in /proc ('T' when stopped).
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// A door started from a job-control shell: in a process group of its own
// with the terminal, below a parent in its session (the shell). Started
// straight from the harness it would be a session leader, whose group is
// orphaned, and the kernel drops SIGTSTP to an orphaned group.
bool StartAsAShellJob(const std::string&) {
  int go[2];
  if (::pipe(go) != 0) return false;
  const pid_t door = ::fork();
  if (door < 0) return false;
  if (door == 0) {
    ::close(go[1]);
    ::setpgid(0, 0);
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(go[0], &byte, 1);
    ::close(go[0]);
    return true;  // the door is exec'd here
  }
  ::close(go[0]);
  ::setpgid(door, door);
  ::tcsetpgrp(2, door);
  ::close(go[1]);
  int status = 0;
  while (::waitpid(door, &status, 0) < 0 && errno == EINTR) {
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// The child of `parent` (the door below its "shell").
pid_t ChildOf(pid_t parent) {
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                   "/children");
  pid_t child = -1;
  in >> child;
  return child;
}

// Stopped (SIGTSTP), the door leaves the sysop's terminal in its own mode;
// continued, it takes raw mode again and paints the screen afresh.
TEST(JobControl, StopLeavesTheTerminalItsOwnModeAndContinueRepaintsInRawMode) {
  e2e::Node node = e2e::NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
  node.beforeExec = StartAsAShellJob;
  DoorRun run(node);
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  ASSERT_FALSE(run.SysopMode().c_lflag & ICANON) << "raw while it runs";
  const pid_t door = ChildOf(run.pid());
  ASSERT_GT(door, 0);

  ::kill(door, SIGTSTP);
  ASSERT_TRUE(run.Until([&] { return ProcessState(door) == 'T'; }, 10)) << run.Dump();
  const struct termios stopped = run.SysopMode();
  EXPECT_TRUE(stopped.c_lflag & ICANON) << "the terminal's own mode while stopped";
  EXPECT_TRUE(stopped.c_lflag & ECHO);

  run.sysop().Feed("\x1b[2J");  // what a shell's output would leave behind
  ::kill(door, SIGCONT);
  ASSERT_TRUE(run.SysopSees(kTitleA)) << run.Dump();
  EXPECT_FALSE(run.SysopMode().c_lflag & ICANON) << "raw again";
  EXPECT_FALSE(run.SysopMode().c_lflag & ECHO);
  // Esc is a key again, not the start of a line.
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
}

// Too few descriptors allowed (and no way to raise the limit): the door says
// why and fails, instead of ending quietly with nothing done. With the least
// it asks for, it chats.
TEST(Limits, ADescriptorLimitTooLowIsSaidAndFails) {
  for (const rlim_t allowed : {rlim_t{5}, rlim_t{12}}) {
    SCOPED_TRACE(allowed);
    e2e::Node node = e2e::NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
    node.beforeExec = [allowed](const std::string&) {
      const rlimit limit{allowed, allowed};
      return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    };
    DoorRun run(node);
    if (allowed < 12) {
      ASSERT_TRUE(run.Exits()) << run.Dump();
      EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 1) << run.Status();
      EXPECT_NE(run.SysopBytes().find("talkdoor: only 5 files may be open at once (ulimit -n); "
                                      "the door needs 12"),
                std::string::npos)
          << run.SysopBytes();
    } else {
      ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
      run.SysopKeys("\x1b");
      ASSERT_TRUE(run.Exits()) << run.Dump();
      EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
    }
  }
}

}  // namespace
