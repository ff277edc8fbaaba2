// The built programs against what the sysop's own side can throw at them:
// key sequences that once crashed the key decoder, stop and continue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;

using e2e::kTitleA;
using e2e::kTitleB;

// Each once ended both programs with SIGSEGV, from any terminal type.
const std::vector<std::string> kCrashKeys = {"\x1b[\x7f\x1b[$F", "\x9b\x1b[\"A", "\x9b\x7f\x1b[*D",
                                             "\x1b]\x1b[\x9c\x1b[\"A"};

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

// Out of descriptors with sysops' connections still waiting: the attach
// server stops watching its socket for a while instead of waking at once on
// every wait (it once spun at 100 % CPU), and the chat goes on.
TEST(Limits, AttachConnectionsPastTheDescriptorLimitDoNotSpinTheDoor) {
  e2e::Node node = e2e::NodeFor(TALKDOOR_BIN, CallerLine::kStdioPty);
  node.beforeExec = [](const std::string&) {
    const rlimit limit{13, 13};
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  };
  DoorRun run(node);
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  std::vector<int> clients;
  const std::string name = run.dir() + "/TALKDOO1.SOCK";
  // The first connections take the descriptors the door can spare; the
  // later ones are turned away, and the door's log still opens at the end.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 30; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, name.c_str(), sizeof addr.sun_path - 1);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      clients.push_back(fd);
    }
    run.Until([] { return false; }, 0.5);
  }
  const double before = e2e::CpuSeconds(run.pid());
  run.Until([] { return false; }, 2);
  const double used = e2e::CpuSeconds(run.pid()) - before;
  EXPECT_LT(used, 0.3) << "CPU seconds in 2 s";
  run.CallerSends("still here");
  EXPECT_TRUE(run.CallerSees("still here")) << run.Dump();
  for (const int fd : clients) ::close(fd);
  run.CallerHangsUp();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A caller who types without end (1 MB of "a" and Enter, which once made a
// transcript twelve times that) leaves a transcript within its bound: the
// chat's lines stop at 1024 KB, the file says so once, and how the chat
// ended still follows.
TEST(Transcript, ACallersFloodLeavesATranscriptWithinItsBound) {
  e2e::Node node = e2e::NodeFor(TALKDOOR_BIN, CallerLine::kSocket);
  node.options = {"--transcript", "chat.txt"};
  DoorRun run(node);
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  std::string flood;
  for (int i = 0; i < 500 * 1000; ++i) flood += "a\r";
  ASSERT_TRUE(run.CallerFloods(flood, 120)) << run.Dump();
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits(60)) << run.Dump();
  const std::string text = ReadAll(run.dir() + "/chat.txt");
  EXPECT_LE(text.size(), 1024u * 1024 + 300);
  EXPECT_GT(text.size(), 1024u * 1024 - 100);
  const std::size_t stop = text.find(" transcript stopped: this chat reached its 1024 KB\n");
  ASSERT_NE(stop, std::string::npos);
  EXPECT_EQ(text.find("transcript stopped", stop + 2), std::string::npos) << "said once";
  EXPECT_NE(text.find(" chat ended: the sysop pressed Esc\n", stop), std::string::npos);
}

// The disk fills up in the middle of a line (a tmpfs of 16 KB, three quarters
// taken): the line is taken back, so the transcript ends in a whole line, and
// the chat goes on.
TEST(Transcript, AFullFileSystemLeavesTheTranscriptEndingInAWholeLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  char tmpl[] = "/tmp/talkdoor-full-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string mount = tmpl;
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=16k,mode=0777") != 0) {
    std::filesystem::remove(mount);
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  { std::ofstream(mount + "/filler") << std::string(12288, 'f'); }
  {
    e2e::Node node = e2e::NodeFor(TALKDOOR_BIN, CallerLine::kSocket);
    node.options = {"--transcript", mount + "/chat.txt"};
    DoorRun run(node);
    ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
    std::string lines;
    for (int i = 0; i < 400; ++i) lines += "01-01-2027 full\r";
    ASSERT_TRUE(run.CallerFloods(lines, 60)) << run.Dump();
    run.SysopKeys("still here");
    ASSERT_TRUE(run.CallerSees("still here")) << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
    const std::string text = ReadAll(mount + "/chat.txt");
    ASSERT_GT(text.size(), 1000u);
    EXPECT_EQ(text.back(), '\n');
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_NE(last.find(": 01-01-2027 full\n"), std::string::npos) << last;
  }
  ::umount2(mount.c_str(), MNT_DETACH);
  std::filesystem::remove(mount);
}

// Names in the drop file with terminal commands in them (a title, a screen
// clear): the caller's terminal shows their text and obeys none of it, on
// both programs; the window label is as wide as what it shows.
TEST(DropFileNames, ControlBytesInANameNeverReachTheCallersTerminal) {
  for (const bool programB : {false, true}) {
    SCOPED_TRACE(programB ? "program B" : "program A");
    e2e::Node node = e2e::NodeFor(programB ? TALKDOOR_B_BIN : TALKDOOR_BIN, CallerLine::kSocket);
    node.userFirst = "\x1b]0;NAME\x07";
    node.userLast = "\x1b[2JLAST";
    DoorRun run(node);
    ASSERT_TRUE(run.ChatOpen(programB ? kTitleB : kTitleA)) << run.Dump();
    ASSERT_TRUE(run.CallerSees("]0;NAME [2JLAST")) << run.Dump();
    for (const char* driving : {"\x1b]", "\x07", "\x1b[2JLAST"}) {
      EXPECT_EQ(run.CallerBytes().find(driving), std::string::npos) << sim::Escaped(driving);
    }
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
    EXPECT_EQ(run.Log().back(), "]0;NAME [2JLAST Exited Door.");
  }
}

// Links in a node directory others may write, with the door run as an
// unprivileged user (uid 64999; no account is needed for a uid): a link of
// another user's (64998) is refused with the reason, on the sysop's screen
// and in the log where the log is not the refused file; links of the door's
// own user or of root are followed.
constexpr uid_t kDoorUser = 64999;
constexpr uid_t kPlanter = 64998;

// `name` becomes a link to `target` (moved there first when it exists),
// owned by `owner`.
bool LinkInPlace(const std::string& name, const std::string& target, uid_t owner) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && ::rename(name.c_str(), target.c_str()) != 0) return false;
  return ::symlink(target.c_str(), name.c_str()) == 0 &&
         ::lchown(name.c_str(), owner, static_cast<gid_t>(-1)) == 0;
}

bool AsDoorUser() {
  return ::chmod(".", 0777) == 0 && ::setresgid(kDoorUser, kDoorUser, kDoorUser) == 0 &&
         ::setresuid(kDoorUser, kDoorUser, kDoorUser) == 0;
}

// The built door where the door's user can run it: a copy in a directory of
// its own that anybody may enter, as the checkout's may not be (a clone in
// root's home or under mktemp -d). Removed when the tests end.
class DoorForAnyUser {
 public:
  DoorForAnyUser() {
    char tmpl[] = "/tmp/talkdoor-any-user-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    const std::string copy = dir_ + "/talkdoor";
    std::error_code failed;
    std::filesystem::copy_file(TALKDOOR_BIN, copy, failed);
    if (!failed && ::chmod(dir_.c_str(), 0755) == 0 && ::chmod(copy.c_str(), 0755) == 0) {
      path_ = copy;
    }
  }
  ~DoorForAnyUser() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  DoorForAnyUser(const DoorForAnyUser&) = delete;
  DoorForAnyUser& operator=(const DoorForAnyUser&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

const std::string& DoorAnyUserCanRun() {
  static const DoorForAnyUser door;
  return door.path();
}

TEST(PlantedLinks, AnotherUsersLinkIsRefusedTheDoorUsersAndRootsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links owners and run as another user";
  const std::string refused = "a link owned by uid 64998 is not followed";
  struct Case {
    const char* file;
    bool chats;
    std::string screen;  // what the sysop is told
    std::string logged;  // the log's record of it ("" none)
  } cases[] = {
      {"TALKDOO1.LOG", true, "Cannot write the log TALKDOO1.LOG: " + refused, ""},
      {"DORINFO1.DEF", false, "Reason: " + refused, "Can't read DORINFO1.DEF: " + refused},
      {"TALKDOO1.CFG", false, "Reason: " + refused, "Can't read TALKDOO1.CFG: " + refused},
      // (the screen's line wraps after "uid")
      {"MACROS.DEF", true, "Cannot read MACROS.DEF: a link owned by uid",
       "Can't read MACROS.DEF: " + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::Node node = e2e::NodeFor(DoorAnyUserCanRun(), CallerLine::kSocket);
    const std::string file = c.file;
    node.beforeExec = [file](const std::string&) {
      return LinkInPlace(file, "planted-target", kPlanter) && AsDoorUser();
    };
    DoorRun run(node);
    if (c.chats) {
      ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
      run.SysopKeys("\x1b");
    }
    ASSERT_TRUE(run.Exits()) << run.Dump();
    EXPECT_NE(run.SysopBytes().find(c.screen), std::string::npos) << run.Dump();
    if (file == "TALKDOO1.LOG") {
      struct stat st {};
      EXPECT_NE(::lstat((run.dir() + "/planted-target").c_str(), &st), 0)
          << "made through the link";
    } else {
      const std::vector<std::string> log = run.Log();
      EXPECT_NE(std::find(log.begin(), log.end(), c.logged), log.end()) << run.Dump();
    }
  }

  // The door's own links and root's: followed, the log record lands in the
  // file the link names.
  e2e::Node node = e2e::NodeFor(DoorAnyUserCanRun(), CallerLine::kSocket);
  node.beforeExec = [](const std::string&) {
    return LinkInPlace("TALKDOO1.CFG", "cfg-target", 0) &&
           LinkInPlace("DORINFO1.DEF", "drop-target", kDoorUser) &&
           LinkInPlace("MACROS.DEF", "macros-target", 0) &&
           LinkInPlace("TALKDOO1.LOG", "log-target", kDoorUser) && AsDoorUser();
  };
  DoorRun run(node);
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
  std::ifstream in(run.dir() + "/log-target", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("GUEST CALLER Exited Door."), std::string::npos) << log;
}

// Files another user (64998) planted where the door, run as 64999, keeps its
// own: a FIFO at the transcript's path (which once held the door in open(2)
// for good), a transcript and a log of the planter's own open to everyone.
// Each is refused with the reason at once and the chat goes on; nothing of
// the chat reaches the planted file.
bool PlantAs(const std::string& name, uid_t owner, mode_t mode, bool fifo) {
  if (fifo ? ::mkfifo(name.c_str(), mode) != 0
           : ::close(::open(name.c_str(), O_WRONLY | O_CREAT, mode)) != 0) {
    return false;
  }
  return ::chown(name.c_str(), owner, owner) == 0 && ::chmod(name.c_str(), mode) == 0;
}

TEST(PlantedFiles, AFifoOrAnotherUsersFileIsRefusedAndTheChatGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant as one user and run as another";
  const std::string owned = "is owned by uid 64998, neither this user nor root";
  struct Case {
    const char* file;
    bool fifo;
    std::string screen;
  } cases[] = {
      {"chat.txt", true, "Cannot write the chat transcript: chat.txt: is not a regular file"},
      {"chat.txt", false, "Cannot write the chat transcript: chat.txt: " + owned},
      {"TALKDOO1.LOG", false, "Cannot write the log TALKDOO1.LOG: " + owned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fifo ? " (FIFO)" : ""));
    e2e::Node node = e2e::NodeFor(DoorAnyUserCanRun(), CallerLine::kSocket);
    node.options = {"--transcript", "chat.txt"};
    const std::string file = c.file;
    const bool fifo = c.fifo;
    node.beforeExec = [file, fifo](const std::string&) {
      return PlantAs(file, kPlanter, 0666, fifo) && AsDoorUser();
    };
    DoorRun run(node);
    // The log's notice is shown under the banner, the transcript's as the
    // chat starts (it may wrap: the part on its first row is enough).
    const bool log = file == "TALKDOO1.LOG";
    if (log) {
      ASSERT_TRUE(run.SysopSees(c.screen.substr(0, 70))) << run.Dump();
    }
    ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
    if (!log) {
      ASSERT_TRUE(run.SysopSees(c.screen.substr(0, 70), 1)) << run.Dump();
    }
    ASSERT_TRUE(run.CallerTypes("my secret password is hunter2\r"));
    run.SysopKeys("still here");
    ASSERT_TRUE(run.CallerSees("still here")) << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
    struct stat st {};
    ASSERT_EQ(::lstat((run.dir() + "/" + file).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kPlanter);
    if (!fifo) {
      EXPECT_EQ(st.st_size, 0) << "the planted file took the chat";
    }
    if (!log) {
      EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
    }
  }
}

// Another user holds the lock of a log it may read (an older log, 0644): the
// door no longer waits each record out and drops it. Every record is written,
// the sysop is told once on the screen and on standard error.
TEST(PlantedFiles, ALockAnotherUserHoldsOnTheLogCostsNoRecord) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lock as one user and run as another";
  char tmpl[] = "/tmp/talkdoor-locked-log-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(::chmod(tmpl, 0777), 0);
  const std::string log = dir + "/TALKDOO1.LOG";
  ASSERT_TRUE(PlantAs(log, kDoorUser, 0644, false));
  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::setresgid(kPlanter, kPlanter, kPlanter) == 0 &&
                           ::setresuid(kPlanter, kPlanter, kPlanter) == 0
                       ? ::open(log.c_str(), O_RDONLY)
                       : -1;
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    [[maybe_unused]] const ssize_t n = ::write(locked[1], "L", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(locked[1]);
  char byte = 0;
  ASSERT_EQ(::read(locked[0], &byte, 1), 1) << "the planter could not lock the log";
  ::close(locked[0]);
  {
    e2e::Node node = e2e::NodeFor(DoorAnyUserCanRun(), CallerLine::kSocket);
    node.dir = dir;
    node.beforeExec = [](const std::string&) { return AsDoorUser(); };
    DoorRun run(node);
    const std::string notice =
        "The log TALKDOO1.LOG is written unlocked: another program holds its lock";
    ASSERT_TRUE(run.SysopSees(notice, 10)) << run.Dump();
    ASSERT_TRUE(run.ChatOpen(kTitleA, 10)) << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
    EXPECT_NE(run.SysopBytes().find("talkdoor: " + notice + "\r\n"), std::string::npos)
        << "not on standard error";
    const std::vector<std::string> records = run.Log();
    ASSERT_GE(records.size(), 4u) << run.Dump();
    EXPECT_EQ(records.front(), "TALKDOOR .114 Firing up!");
    EXPECT_EQ(records.back(), "GUEST CALLER Exited Door.");
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
