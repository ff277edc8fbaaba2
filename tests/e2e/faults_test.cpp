// The built door under the faults of a real machine: the BBS's signals in
// every phase of a run, a log that cannot be written, a sysop's terminal that
// stops reading, a caller who floods the line. Whatever happens, the door ends
// by its own exit with status 0 and gives the sysop's terminal back as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

const std::string kTitle = "ORBIT BBS presents ORBIT Chat";
using e2e::kDropped;
using e2e::kExited;

Node DoorOn(CallerLine line) {
  return e2e::NodeFor(TALKDOOR_BIN, line);
}

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Status(int status) {
  if (status == -1) return "still running";
  if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "wait status " + std::to_string(status);
}

bool SameMode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// The door ended by its own exit: status 0, no signal, the terminal as found.
void ExpectCleanEnd(const DoorRun& run) {
  EXPECT_EQ(Status(run.Status()), "exit status 0") << run.Dump();
  EXPECT_TRUE(SameMode(run.SysopModeAtStart(), run.SysopMode()))
      << "the sysop's terminal is not given back as it was";
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// --- signals ---------------------------------------------------------------

enum class Phase { kStartUp, kChat, kShell };

struct SignalCase {
  const char* name;
  int sig;
  Phase phase;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class SignalDuring : public ::testing::TestWithParam<SignalCase> {};

// Brings the run to the phase; false (with the reason in the test) if it
// never got there.
bool Reach(DoorRun& run, Phase phase) {
  switch (phase) {
    case Phase::kStartUp:
      // The caller answers no query: the door sits in its terminal detection.
      return run.Until([&] { return run.CallerBytes().find("\x1b[6n") != std::string::npos; }, 15);
    case Phase::kChat:
      return run.ChatOpen(kTitle) && run.CallerTypes("hi") && run.SysopTypes("yo", 2, 1);
    case Phase::kShell:
      if (!run.ChatOpen(kTitle)) return false;
      run.SysopKeys("\x1bOQ");  // F2
      return run.SysopSees("shell-ready>", 20);
  }
  return false;
}

TEST_P(SignalDuring, EndsTheRunThroughTheDoorsExit) {
  const SignalCase& c = GetParam();
  Node node = DoorOn(CallerLine::kFossilPty);
  node.callerAnswers = c.phase != Phase::kStartUp;
  node.beforeExec = [](const std::string&) {
    return ::setenv("SHELL", "/bin/sh", 1) == 0 && ::setenv("PS1", "shell-ready> ", 1) == 0 &&
           ::setenv("ENV", "/dev/null", 1) == 0;
  };
  DoorRun run(node);
  ASSERT_TRUE(Reach(run, c.phase)) << run.Dump();

  run.Signal(c.sig);
  ASSERT_TRUE(run.Exits(15)) << "the door did not end after " << ::strsignal(c.sig) << "\n"
                             << run.Dump();
  ExpectCleanEnd(run);
  const std::vector<std::string> log = run.Log();
  ASSERT_GE(log.size(), 4u) << run.Dump();
  EXPECT_EQ(log.front(), "TALKDOOR .114 Firing up!");
  EXPECT_EQ(log.back(), kExited) << run.Dump();
  EXPECT_EQ(Contains(log, kDropped), c.sig == SIGHUP) << run.Dump();
  EXPECT_EQ(Contains(log, "Stopped by the system!"), c.sig != SIGHUP) << run.Dump();
  if (c.sig == SIGHUP) {
    EXPECT_EQ(log[log.size() - 2], kDropped);
  }
  if (c.phase == Phase::kStartUp) {
    EXPECT_EQ(run.SysopBytes().find(kTitle), std::string::npos) << "the chat never opened";
  }
  if (c.phase == Phase::kShell) {
    // The shell went with the door: nothing holds the sysop's terminal.
    EXPECT_TRUE(run.Until([&] { return run.SysopTerminalClosed(); }, 5)) << run.Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuring,
                         ::testing::Values(SignalCase{"HangUpInStartUp", SIGHUP, Phase::kStartUp},
                                           SignalCase{"TermInStartUp", SIGTERM, Phase::kStartUp},
                                           SignalCase{"IntInStartUp", SIGINT, Phase::kStartUp},
                                           SignalCase{"HangUpInChat", SIGHUP, Phase::kChat},
                                           SignalCase{"TermInChat", SIGTERM, Phase::kChat},
                                           SignalCase{"IntInChat", SIGINT, Phase::kChat},
                                           SignalCase{"HangUpInShell", SIGHUP, Phase::kShell},
                                           SignalCase{"TermInShell", SIGTERM, Phase::kShell},
                                           SignalCase{"IntInShell", SIGINT, Phase::kShell},
                                           // Every other signal whose default would end the door
                                           SignalCase{"QuitInStartUp", SIGQUIT, Phase::kStartUp},
                                           SignalCase{"QuitInChat", SIGQUIT, Phase::kChat},
                                           SignalCase{"QuitInShell", SIGQUIT, Phase::kShell},
                                           SignalCase{"Usr1InChat", SIGUSR1, Phase::kChat},
                                           SignalCase{"Usr2InChat", SIGUSR2, Phase::kChat},
                                           SignalCase{"AlrmInChat", SIGALRM, Phase::kChat},
                                           SignalCase{"XcpuInChat", SIGXCPU, Phase::kChat},
                                           SignalCase{"PwrInChat", SIGPWR, Phase::kChat}),
                         [](const auto& test) { return std::string(test.param.name); });

// --- a log that cannot be written -----------------------------------------

// A whole chat as usual: both sides type, the sysop ends it.
void ChatAndEnd(DoorRun& run) {
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
  ASSERT_TRUE(run.CallerTypes("hello")) << run.Dump();
  ASSERT_TRUE(run.SysopSees("hello")) << run.Dump();
  ASSERT_TRUE(run.SysopTypes("hi there", 2, 1)) << run.Dump();
  ASSERT_TRUE(run.CallerSees("hi there")) << run.Dump();
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.CallerSees("Chat over.  BBS resuming")) << run.Dump();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  ExpectCleanEnd(run);
}

TEST(UnwritableLog, ADiskThatIsFullLeavesTheChatAlone) {
  Node node = DoorOn(CallerLine::kSerialPty);
  node.beforeExec = [](const std::string& dir) {
    return ::symlink("/dev/full", (dir + "/TALKDOO1.LOG").c_str()) == 0;
  };
  DoorRun run(node);
  ChatAndEnd(run);
}

TEST(UnwritableLog, AFileSizeLimitInsideARecordKeepsTheWholeRecordsAndNoTornOne) {
  // Two records and half of a third fit.
  constexpr rlim_t kLimit = 200;
  Node node = DoorOn(CallerLine::kSerialPty);
  node.beforeExec = [](const std::string&) {
    const struct rlimit limit = {kLimit, kLimit};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  DoorRun run(node);
  ChatAndEnd(run);
  const std::uintmax_t size = std::filesystem::file_size(run.dir() + "/TALKDOO1.LOG");
  EXPECT_EQ(size % 80, 0u) << "a torn record in the log";
  EXPECT_LE(size, kLimit);
  const std::vector<std::string> log = run.Log();
  ASSERT_EQ(log.size(), 2u) << run.Dump();
  EXPECT_EQ(log[0], "TALKDOOR .114 Firing up!");
  EXPECT_EQ(log[1].rfind("User on-line -> GUEST CALLER @ ", 0), 0u) << log[1];
}

// A read-only bind mount of the node directory, in a mount namespace of the
// door's own (root writes through a mode of 0555).
bool MountReadOnly(const std::string& dir) {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
         ::chdir(dir.c_str()) == 0;  // the mount, not the directory under it
}

// Whether this machine lets a process make one (a container may not).
std::string WhyNoReadOnlyMount() {
  char tmpl[] = "/tmp/talkdoor-ro-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return "no temporary directory";
  const std::string dir = tmpl;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool ok = MountReadOnly(dir) && ::mkdir("probe", 0700) != 0 && errno == EROFS;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "this machine allows no read-only bind mount in a new mount namespace "
         "(no CAP_SYS_ADMIN or no unshare), and root writes through any mode";
}

TEST(UnwritableLog, AReadOnlyNodeDirectoryLeavesTheChatAlone) {
  const std::string why = WhyNoReadOnlyMount();
  if (!why.empty()) GTEST_SKIP() << why;
  Node node = DoorOn(CallerLine::kSerialPty);
  node.beforeExec = MountReadOnly;
  DoorRun run(node);
  ChatAndEnd(run);
  EXPECT_FALSE(std::filesystem::exists(run.dir() + "/TALKDOO1.LOG"));
}

// --- floods -------------------------------------------------------------------

// Caller's typing at line speed: small words, line ends, backspaces, now and
// then an escape sequence, a control byte or a byte above 127.
std::string Flood(std::size_t size, std::uint32_t seed) {
  std::string out;
  out.reserve(size);
  std::uint32_t x = seed;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  while (out.size() < size) {
    const std::uint32_t r = next() % 100;
    if (r < 80) {
      out += static_cast<char>('a' + next() % 26);
    } else if (r < 90) {
      out += ' ';
    } else if (r < 94) {
      out += '\r';
    } else if (r < 96) {
      out += '\b';
    } else if (r < 98) {
      out += "\x1b[" + std::to_string(next() % 100) + "m";
    } else {
      // No capital letters: the tests' markers are.
      const std::uint32_t b = next() % 160;
      out += static_cast<char>(b < 32 ? b : b + 96);
    }
  }
  out.resize(size);
  return out;
}

struct FloodCase {
  const char* name;
  CallerLine line;
};

void PrintTo(const FloodCase& c, std::ostream* os) {
  *os << c.name;
}

class CallerFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(CallerFlood, OfAMegabyteLeavesTheDoorAnsweringTheSysop) {
  DoorRun run(DoorOn(GetParam().line));
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
  const std::string flood = Flood(1 << 20, 7);
  constexpr std::size_t kChunk = 16 * 1024;
  double keyAt = 0, keySeen = 0;
  for (std::size_t at = 0; at < flood.size(); at += kChunk) {
    ASSERT_TRUE(run.CallerFloods(flood.substr(at, kChunk), 30))
        << "the door stopped taking the caller's bytes at " << at << "\n"
        << run.Dump();
    if (at == flood.size() / 2) {
      run.SysopKeys("Z");
      keyAt = Now();
    }
    if (keyAt > 0 && keySeen == 0 && run.sysop().At(2, 1).ch == 'Z') keySeen = Now();
  }
  if (keySeen == 0) {
    ASSERT_TRUE(run.Until([&] { return run.sysop().At(2, 1).ch == 'Z'; }, 10)) << run.Dump();
    keySeen = Now();
  }
  EXPECT_LT(keySeen - keyAt, 5.0) << "the sysop's key waited behind the flood";

  // The caller's window still takes typing, the sysop's too.
  run.CallerSends("\rSTILL HERE");
  ASSERT_TRUE(run.CallerSees("STILL HERE")) << run.Dump();
  ASSERT_TRUE(run.SysopSees("STILL HERE")) << run.Dump();
  ASSERT_TRUE(run.SysopTypes("ok", 2, 2)) << run.Dump();
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
  ExpectCleanEnd(run);
  // No transcript is kept, so the flood reaches no transcript's bound.
  const std::vector<std::string> log = run.Log();
  ASSERT_EQ(log.size(), 4u) << run.Dump();
  EXPECT_EQ(log[0], "TALKDOOR .114 Firing up!");
  EXPECT_EQ(log[3], kExited);
}

INSTANTIATE_TEST_SUITE_P(Lines, CallerFlood,
                         ::testing::Values(FloodCase{"SerialPty", CallerLine::kSerialPty},
                                           FloodCase{"FossilPty", CallerLine::kFossilPty},
                                           FloodCase{"TelnetSocket", CallerLine::kTelnetSocket}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(StuckTerminal, ASysopTerminalThatStopsReadingDoesNotHoldUpTheCallersEcho) {
  DoorRun run(DoorOn(CallerLine::kSerialPty));
  ASSERT_TRUE(run.ChatOpen(kTitle)) << run.Dump();
  run.SysopReads(false);
  run.FillSysopTerminal();
  ASSERT_TRUE(run.CallerFloods(Flood(256 * 1024, 11), 30)) << run.Dump();
  run.CallerSends("\rFLOODED\r");
  ASSERT_TRUE(run.CallerSees("FLOODED", 30)) << run.Dump();
  // The terminal is still stuck; each key still comes back at once.
  for (const char key : std::string("QUICK")) {
    const double start = Now();
    ASSERT_TRUE(run.CallerKey(std::string(1, key))) << run.Dump();
    EXPECT_LT(Now() - start, 1.0) << "the caller's echo of " << key
                                  << " waited for the sysop's terminal";
  }

  // Once the terminal reads again, it is brought up to the screen.
  run.SysopReads(true);
  ASSERT_TRUE(run.SysopSees("QUICK")) << run.Dump();
  ASSERT_TRUE(run.Until([&] { return run.sysop().Row(1).find(kTitle) != std::string::npos; }, 10))
      << run.Dump();
  ASSERT_TRUE(run.SysopTypes("ok", 2, 1)) << run.Dump();
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
  ExpectCleanEnd(run);
  EXPECT_EQ(run.Log().back(), kExited);
}

}  // namespace
