// A door run as a BBS daemon runs it, the caller on its standard input and
// output and no terminal of its own, and the sysop attaching to it over the
// node's socket with `talkdoor --attach` on a terminal of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

using e2e::kTitleA;
using e2e::kTitleB;
const std::string kDetach = "\x1d";  // Ctrl+]
// xterm's alternate screen from terminfo (smcup, rmcup).
const std::string kAlternateOn = "\x1b[?1049h\x1b[22;0;0t";
const std::string kAlternateOff = "\x1b[?1049l\x1b[23;0;0t";

// What the attach client drew between entering the alternate screen and
// leaving it; "" when it did not enter it first.
std::string OnAlternateScreen(const std::string& bytes) {
  if (bytes.rfind(kAlternateOn, 0) != 0) return "";
  const std::size_t off = bytes.find(kAlternateOff);
  return bytes.substr(kAlternateOn.size(),
                      off == std::string::npos ? off : off - kAlternateOn.size());
}

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// `program --attach NODE` on a pty of its own (80 x 25, UTF-8, xterm), in
// `dir`, with a terminal emulator showing what it draws.
class AttachRun : public e2e::PtyProgram {
 public:
  AttachRun(const std::string& program, const std::string& dir, std::vector<std::string> args,
            int rows = 25)
      : PtyProgram(dir, WithAttach(program, std::move(args)), rows) {}
  std::string Dump() const { return "attached sysop's screen:\n" + screen().Dump(); }

 private:
  static std::vector<std::string> WithAttach(const std::string& program,
                                             std::vector<std::string> args) {
    args.insert(args.begin(), {program, "--attach"});
    return args;
  }
};

// Runs the door's sides and the attached sysops' until `done` holds.
bool Until(const std::vector<DoorRun*>& doors, const std::vector<AttachRun*>& sysops,
           const std::function<bool()>& done, double seconds = 15) {
  const double deadline = Now() + seconds;
  for (;;) {
    for (AttachRun* sysop : sysops) sysop->Pump();
    if (done()) return true;
    if (Now() >= deadline) return false;
    // One short pass of each door's harness.
    for (DoorRun* door : doors) door->Until([] { return false; }, 0.01);
  }
}

// `program ARGS` in `dir` without a terminal; its standard output, once it
// has ended, with `pump` run meanwhile. `took` is how long it ran.
std::string Captured(const std::string& program, const std::string& dir,
                     std::vector<std::string> args, const std::function<void()>& pump, int& status,
                     double& took) {
  int out[2];
  if (::pipe(out) != 0) return "";
  args.insert(args.begin(), program);
  const double start = Now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string text;
  status = -1;
  for (bool done = false; !done && Now() - start < 30;) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    done = n == 0;
    if (pump) pump();
  }
  ::close(out[0]);
  int wait = 0;
  ::waitpid(pid, &wait, 0);
  took = Now() - start;
  status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Node StdioNode(const std::string& program, const std::string& node = "1") {
  Node n;
  n.program = program;
  n.line = CallerLine::kStdioPty;
  n.node = node;
  return n;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Attach, SysopAttachesChatsDetachesComesBackAndTheHangUpEndsIt) {
  DoorRun run(StdioNode(TALKDOOR_BIN));
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  const std::string socket = run.dir() + "/TALKDOO1.SOCK";
  struct stat st {};
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0) << "the door serves its local side on a socket";
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nobody is attached: the caller still chats, into the cells alone.
  ASSERT_TRUE(run.CallerTypes("anyone?")) << run.Dump();

  {
    AttachRun sysop(TALKDOOR_BIN, run.dir(), {"1"});
    ASSERT_TRUE(Until({&run}, {&sysop},
                      [&] { return sysop.screen().Row(1).find(kTitleA) != std::string::npos; }))
        << sysop.Dump() << run.Dump();
    EXPECT_EQ(sysop.screen().Row(14), "anyone?") << "the screen as it stood";
    EXPECT_EQ(sysop.screen().Row(25).rfind("Node 1  ", 0), 0u) << sysop.Dump();
    // The door's screen is drawn on the terminal's alternate screen.
    const std::string drawn = OnAlternateScreen(sysop.bytes());
    EXPECT_NE(drawn.find("Node 1  "), std::string::npos) << e2e::FirstControl(sysop.bytes());
    EXPECT_EQ(e2e::FirstControl(drawn), "") << "only clean sequences reach the sysop";
    EXPECT_FALSE(sysop.Mode().c_lflag & (ICANON | ECHO)) << "raw while attached";

    // Both ways: the sysop's keys are decoded in the door as a local terminal's.
    sysop.Keys("Hello there");
    ASSERT_TRUE(run.CallerSees("Hello there")) << run.Dump();
    ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return sysop.screen().Row(2) == "Hello there"; }))
        << sysop.Dump();
    ASSERT_TRUE(run.CallerTypes("\rhi sysop")) << run.Dump();
    ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return sysop.screen().Row(15) == "hi sysop"; }))
        << sysop.Dump();

    // One sysop types; a second one attaching watches, and leaves the chat
    // as it was.
    AttachRun second(TALKDOOR_BIN, run.dir(), {});
    ASSERT_TRUE(Until({&run}, {&sysop, &second}, [&] {
      return second.screen().Row(15) == "hi sysop";
    })) << second.Dump();
    second.Keys("zz" + kDetach);
    ASSERT_TRUE(Until({&run}, {&sysop, &second}, [&] { return !second.Running(); }))
        << second.Dump();
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_FALSE(run.caller().Shows("zz")) << run.Dump();

    sysop.Keys(kDetach);
    ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return !sysop.Running(); })) << sysop.Dump();
    EXPECT_EQ(sysop.ExitCode(), 0);
    // The shell's screen comes back, and the message is written on it.
    const std::size_t off = sysop.bytes().find(kAlternateOff);
    ASSERT_NE(off, std::string::npos) << "the alternate screen is left";
    EXPECT_NE(sysop.bytes().find("detached from node 1", off), std::string::npos) << sysop.bytes();
    EXPECT_EQ(sysop.bytes().find("detached from node 1"),
              sysop.bytes().find("detached from node 1", off));
    EXPECT_TRUE(sysop.Mode().c_lflag & ICANON) << "the terminal is given back as it was";
    EXPECT_TRUE(sysop.Mode().c_lflag & ECHO);
  }

  // Away from the screen, and back: it shows what happened meanwhile.
  ASSERT_TRUE(run.CallerTypes("\rstill here")) << run.Dump();
  AttachRun again(TALKDOOR_BIN, run.dir(), {"1"});
  ASSERT_TRUE(Until({&run}, {&again}, [&] { return again.screen().Row(16) == "still here"; }))
      << again.Dump() << run.Dump();
  EXPECT_EQ(again.screen().Row(2), "Hello there");
  EXPECT_EQ(again.screen().Row(15), "hi sysop");
  EXPECT_NE(again.screen().Row(1).find(kTitleA), std::string::npos);
  again.Keys("!");
  ASSERT_TRUE(run.CallerSees("Hello there!")) << run.Dump();

  run.CallerHangsUp();
  ASSERT_TRUE(Until(
      {&run}, {&again}, [&] { return !run.Running() && !again.Running(); }, 20))
      << again.Dump() << run.Dump();
  EXPECT_EQ(again.ExitCode(), 0);
  const std::size_t off = again.bytes().find(kAlternateOff);
  ASSERT_NE(off, std::string::npos) << "the alternate screen is left when the door ends";
  EXPECT_NE(again.bytes().find("the door on node 1 has ended", off), std::string::npos);
  EXPECT_FALSE(Exists(socket)) << "the socket goes with the door";
  EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
}

// Every signal the attach client can catch that would end it gives the
// sysop's terminal back: its own mode, off the alternate screen. The door
// goes on without its sysop.
TEST(Attach, ASignalThatEndsTheClientGivesTheTerminalBack) {
  DoorRun run(StdioNode(TALKDOOR_BIN));
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  for (const int sig : {SIGQUIT, SIGUSR1, SIGALRM, SIGTERM}) {
    SCOPED_TRACE(::strsignal(sig));
    AttachRun sysop(TALKDOOR_BIN, run.dir(), {"1"});
    ASSERT_TRUE(Until({&run}, {&sysop}, [&] {
      return sysop.screen().Row(1).find(kTitleA) != std::string::npos;
    })) << sysop.Dump();
    ASSERT_FALSE(sysop.Mode().c_lflag & ICANON) << "raw while attached";
    ::kill(sysop.pid(), sig);
    ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return !sysop.Running(); })) << sysop.Dump();
    EXPECT_EQ(sysop.ExitCode(), 0);
    EXPECT_NE(sysop.bytes().find(kAlternateOff), std::string::npos)
        << "the alternate screen is left";
    EXPECT_TRUE(sysop.Mode().c_lflag & ICANON) << "the terminal is given back as it was";
    EXPECT_TRUE(sysop.Mode().c_lflag & ECHO);
  }
  run.CallerSends("still here");
  ASSERT_TRUE(run.CallerSees("still here")) << run.Dump();
  run.CallerHangsUp();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
}

// A sysop attaching from an 80 x 24 terminal is told what the door needs.
TEST(Attach, ASmallAttachingTerminalIsToldTheDoorNeeds80By25) {
  DoorRun run(StdioNode(TALKDOOR_B_BIN));
  ASSERT_TRUE(run.CallerSees(kTitleB, 25)) << run.Dump();
  AttachRun sysop(TALKDOOR_B_BIN, run.dir(), {"1"}, 24);
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] {
    return sysop.screen().Shows(
        "Row 25 is not shown: this terminal is 80 x 24, the door needs 80 x 25.");
  })) << sysop.Dump();
  // It comes down after a while: the title row is the door's again.
  ASSERT_TRUE(Until(
      {&run}, {&sysop}, [&] { return sysop.screen().Row(1).find(kTitleB) != std::string::npos; },
      20))
      << sysop.Dump();
  EXPECT_EQ(e2e::FirstControl(OnAlternateScreen(sysop.bytes())), "");
}

// The shell needs a terminal; an attached sysop has none to give it, so the
// door says why to the sysop, sends the caller nothing and the chat goes on.
TEST(Attach, ShellKeyWithOnlyAnAttachedSysopSaysWhyAndTheChatGoesOn) {
  DoorRun run(StdioNode(TALKDOOR_BIN));
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  AttachRun sysop(TALKDOOR_BIN, run.dir(), {"1"});
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] {
    return sysop.screen().Row(1).find(kTitleA) != std::string::npos;
  })) << sysop.Dump();
  const std::size_t mark = run.CallerBytes().size();
  sysop.Keys("\x1bOQ");  // F2
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] {
    return sysop.screen().Row(25).find(
               "Cannot run COMMAND: the shell runs only on the door's own terminal") !=
           std::string::npos;
  })) << sysop.Dump();
  // The notice goes; the status line is back and the chat screen never left.
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return sysop.screen().Row(25).find("Node 1") == 0; }))
      << sysop.Dump();
  EXPECT_NE(sysop.screen().Row(1).find(kTitleA), std::string::npos) << sysop.Dump();
  sysop.Keys("ok");
  ASSERT_TRUE(run.CallerSees("ok")) << run.Dump();
  const std::string sent = run.CallerBytes().substr(mark);
  EXPECT_EQ(sent.find("DOS"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos) << sent;
  EXPECT_NE(run.caller().Row(1).find(kTitleA), std::string::npos) << run.Dump();

  // The notice left its colour on the status line's row up to column 79: a
  // sysop attaching later still gets the screen where it stands, the title
  // on row 1 and the status line on row 25.
  sysop.Keys(kDetach);
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return !sysop.Running(); })) << sysop.Dump();
  AttachRun again(TALKDOOR_BIN, run.dir(), {"1"});
  ASSERT_TRUE(Until({&run}, {&again},
                    [&] { return again.screen().Row(1).find(kTitleA) != std::string::npos; }))
      << again.Dump() << run.Dump();
  EXPECT_EQ(again.screen().Row(2), "ok") << again.Dump();
  EXPECT_EQ(again.screen().Row(25).find("Node 1"), 0u) << again.Dump();
  run.Signal(SIGTERM);
  ASSERT_TRUE(Until(
      {&run}, {&again}, [&] { return !run.Running() && !again.Running(); }, 20))
      << again.Dump() << run.Dump();
  EXPECT_FALSE(Exists(run.dir() + "/TALKDOO1.SOCK"));
}

class SharedDir {
 public:
  SharedDir() {
    char tmpl[] = "/tmp/talkdoor-e2e-nodes-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~SharedDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Attach, TwoNodesInOneDirectoryKeepTheirFilesLogsAndSocketsApart) {
  SharedDir dir;
  Node one = StdioNode(TALKDOOR_BIN, "1");
  one.dir = dir.path();
  Node two = StdioNode(TALKDOOR_B_BIN, "2");
  two.dir = dir.path();
  two.userFirst = "OTHER";
  two.userLast = "PERSON";
  DoorRun first(one);
  DoorRun second(two);
  ASSERT_TRUE(first.CallerSees(kTitleA)) << first.Dump();
  ASSERT_TRUE(second.CallerSees(kTitleB, 25)) << second.Dump();
  EXPECT_TRUE(Exists(dir.path() + "/TALKDOO1.SOCK"));
  EXPECT_TRUE(Exists(dir.path() + "/TALKDOO2.SOCK"));

  {
    // Two doors serve sockets here: the sysop is shown who is in chat where
    // and must say which.
    AttachRun unnamed(TALKDOOR_BIN, dir.path(), {});
    ASSERT_TRUE(Until({&first, &second}, {&unnamed}, [&] { return !unnamed.Running(); }));
    EXPECT_EQ(unnamed.ExitCode(), 1);
    EXPECT_TRUE(unnamed.screen().Shows("GUEST CALLER")) << unnamed.Dump();
    EXPECT_TRUE(unnamed.screen().Shows("OTHER PERSON")) << unnamed.Dump();
    EXPECT_NE(unnamed.bytes().find("say which, e.g. talkdoor --attach 1"), std::string::npos)
        << unnamed.bytes();
  }

  AttachRun sysop1(TALKDOOR_BIN, dir.path(), {"1"});
  AttachRun sysop2(TALKDOOR_B_BIN, dir.path(), {"2"});
  auto both = [&](const std::function<bool()>& done) {
    return Until({&first, &second}, {&sysop1, &sysop2}, done);
  };
  ASSERT_TRUE(both([&] {
    return sysop1.screen().Row(1).find(kTitleA) != std::string::npos &&
           sysop2.screen().Row(1).find(kTitleB) != std::string::npos;
  })) << sysop1.Dump()
      << sysop2.Dump();
  EXPECT_NE(sysop1.screen().Row(13).find("GUEST CALLER"), std::string::npos) << sysop1.Dump();
  EXPECT_NE(sysop2.screen().Row(13).find("OTHER PERSON"), std::string::npos) << sysop2.Dump();
  sysop2.Keys("\x1d");  // node 2's sysop leaves; node 1's stays
  ASSERT_TRUE(both([&] { return !sysop2.Running(); })) << sysop2.Dump();

  {
    // Who is in chat here: asked without attaching, and neither the chat
    // nor the attached sysop notices.
    const std::size_t callerSaw = first.CallerBytes().size();
    const std::size_t sysopSaw = sysop1.bytes().size();
    int status = -1;
    double took = 0;
    const std::string listing = Captured(
        TALKDOOR_BIN, dir.path(), {"--list"}, [&] { both([] { return true; }); }, status, took);
    EXPECT_EQ(status, 0);
    const std::vector<std::string> lines = Lines(listing);
    ASSERT_EQ(lines.size(), 3u) << listing;
    EXPECT_EQ(lines[0], "NODE   CALLER                         SINCE               SYSOP");
    EXPECT_EQ(lines[1].substr(0, 38), "1      GUEST CALLER                   ") << listing;
    EXPECT_EQ(lines[1].substr(58), "attached") << listing;
    EXPECT_EQ(lines[2].substr(0, 38), "2      OTHER PERSON                   ") << listing;
    EXPECT_EQ(lines[2].substr(58), "-") << listing;
    // The chat's start, as "mm-dd-yyyy hh:mm:ss".
    EXPECT_EQ(lines[1][40], '-');
    EXPECT_EQ(lines[1][51], ':');
    EXPECT_EQ(first.CallerBytes().size(), callerSaw);
    EXPECT_EQ(sysop1.bytes().size(), sysopSaw);
    EXPECT_TRUE(sysop1.Running());
  }
  AttachRun again2(TALKDOOR_B_BIN, dir.path(), {"2"});
  ASSERT_TRUE(both([&] {
    again2.Pump();
    return again2.screen().Row(1).find(kTitleB) != std::string::npos;
  })) << again2.Dump();

  again2.Keys("for two");
  ASSERT_TRUE(second.CallerSees("for two")) << second.Dump();
  sysop1.Keys("for one");
  ASSERT_TRUE(first.CallerSees("for one")) << first.Dump();
  EXPECT_EQ(first.CallerBytes().find("for two"), std::string::npos);
  EXPECT_EQ(second.CallerBytes().find("for one"), std::string::npos);
  EXPECT_FALSE(sysop1.screen().Shows("for two"));

  first.CallerHangsUp();
  ASSERT_TRUE(both([&] { return !first.Running() && !sysop1.Running(); })) << first.Dump();
  EXPECT_FALSE(Exists(dir.path() + "/TALKDOO1.SOCK"));
  EXPECT_TRUE(Exists(dir.path() + "/TALKDOO2.SOCK")) << "node 2 goes on";
  EXPECT_TRUE(second.Running());
  again2.Keys("\x1b");  // program B's sysop ends the chat
  ASSERT_TRUE(both([&] {
    again2.Pump();
    return !second.Running() && !again2.Running();
  })) << second.Dump();
  EXPECT_FALSE(Exists(dir.path() + "/TALKDOO2.SOCK"));

  const std::string log1 = Read(dir.path() + "/TALKDOO1.LOG");
  const std::string log2 = Read(dir.path() + "/TALKDOO2.LOG");
  EXPECT_NE(log1.find("GUEST CALLER Exited Door."), std::string::npos) << log1;
  EXPECT_EQ(log1.find("OTHER PERSON"), std::string::npos) << log1;
  EXPECT_NE(log2.find("OTHER PERSON Exited Door."), std::string::npos) << log2;
  EXPECT_EQ(log2.find("GUEST CALLER"), std::string::npos) << log2;
}

// A socket left by a door that was killed is replaced by the next run; with
// no door at all, --attach says so.
TEST(Attach, StaleSocketIsReplacedAndNoDoorIsAClearRefusal) {
  SharedDir dir;
  {
    AttachRun nobody(TALKDOOR_BIN, dir.path(), {"1"});
    ASSERT_TRUE(Until({}, {&nobody}, [&] { return !nobody.Running(); }));
    EXPECT_EQ(nobody.ExitCode(), 1);
    EXPECT_NE(nobody.bytes().find("no door on node 1 here"), std::string::npos) << nobody.bytes();
  }
  const std::string socket = dir.path() + "/TALKDOO1.SOCK";
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // as a killed door leaves it: there, and nobody listening
  }
  {
    AttachRun stale(TALKDOOR_BIN, dir.path(), {"1"});
    ASSERT_TRUE(Until({}, {&stale}, [&] { return !stale.Running(); }));
    EXPECT_EQ(stale.ExitCode(), 1);
    EXPECT_NE(stale.bytes().find("is not running"), std::string::npos) << stale.bytes();
  }
  {
    // A listing shows the dead socket as such, and one whose process never
    // answers does not hold it up.
    const std::string hung = dir.path() + "/TALKDOO7.SOCK";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, hung.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    int status = -1;
    double took = 0;
    const std::vector<std::string> lines =
        Lines(Captured(TALKDOOR_BIN, dir.path(), {"--list"}, {}, status, took));
    ::close(fd);
    ::unlink(hung.c_str());
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, 10);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "1      (no door running (a socket left from an earlier run))");
    EXPECT_EQ(lines[2], "7      (no answer (the door may be stopped or busy))");
  }

  Node node = StdioNode(TALKDOOR_BIN);
  node.dir = dir.path();
  DoorRun run(node);
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  AttachRun sysop(TALKDOOR_BIN, dir.path(), {"1"});
  ASSERT_TRUE(Until({&run}, {&sysop},
                    [&] { return sysop.screen().Row(1).find(kTitleA) != std::string::npos; }))
      << sysop.Dump() << sysop.bytes();
  run.CallerHangsUp();
  ASSERT_TRUE(Until(
      {&run}, {&sysop}, [&] { return !run.Running() && !sysop.Running(); }, 20));
  EXPECT_FALSE(Exists(socket));
}

// Keys that once crashed the key decoder, typed by an attached sysop: the
// door decodes them (with the sysop's terminal type) and chats on.
TEST(Attach, KeysThatOnceCrashedTheDecoderArriveHarmlesslyOverTheSocket) {
  Node node = StdioNode(TALKDOOR_BIN);
  DoorRun run(node);
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  AttachRun sysop(TALKDOOR_BIN, run.dir(), {"1"});
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] {
    return sysop.screen().Row(1).find(kTitleA) != std::string::npos;
  })) << sysop.Dump();
  for (const char* keys :
       {"\x1b[\x7f\x1b[$F", "\x9b\x1b[\"A", "\x9b\x7f\x1b[*D", "\x1b]\x1b[\x9c\x1b[\"A"}) {
    sysop.Keys(keys);
  }
  sysop.Keys("still here");
  ASSERT_TRUE(run.CallerSees("still here")) << run.Dump();
  run.CallerHangsUp();
  ASSERT_TRUE(Until(
      {&run}, {&sysop}, [&] { return !run.Running() && !sysop.Running(); }, 20));
  EXPECT_TRUE(WIFEXITED(run.Status())) << run.Status();
  EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
}

// Another user listening on TALKDOOn.SOCK in a directory everybody may
// write: it greets whoever connects as a door would, with a screen full of
// terminal commands, and passes on all it receives. No account is made for it:
// an unused uid is all the kernel needs, and nothing is left to remove.
class Squatter {
 public:
  static constexpr uid_t kUid = 64998;

  explicit Squatter(const std::string& dir) {
    ::chmod(dir.c_str(), 0777);
    int ready[2], seen[2];
    if (::pipe(ready) != 0 || ::pipe(seen) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(seen[0]);
      if (::chdir(dir.c_str()) != 0 || ::setresgid(kUid, kUid, kUid) != 0 ||
          ::setresuid(kUid, kUid, kUid) != 0) {
        ::_exit(1);
      }
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, "TALKDOO1.SOCK");
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::listen(fd, 4) != 0) {
        ::_exit(1);
      }
      [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
      const std::string hostile =
          "\x1b]0;owned\x07\x1b]52;c;c2VjcmV0\x07\x1b[6n\x1b[?1000h\x1bP$q\x1b\\squatted";
      std::string greeting = "A";
      greeting += '\0';
      greeting += static_cast<char>(6);
      greeting += "node 1O";
      greeting += '\0';
      greeting += static_cast<char>(hostile.size());
      greeting += hostile;
      for (;;) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) continue;
        n = ::send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        char buffer[512];
        ssize_t got;
        while ((got = ::read(client, buffer, sizeof buffer)) > 0) {
          n = ::write(seen[1], buffer, static_cast<std::size_t>(got));
        }
        ::close(client);
      }
    }
    ::close(ready[1]);
    ::close(seen[1]);
    char byte = 0;
    listening_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    seen_ = seen[0];
    ::fcntl(seen_, F_SETFL, O_NONBLOCK);
  }
  ~Squatter() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (seen_ >= 0) ::close(seen_);
  }
  bool Listening() const { return listening_; }
  // What reached it so far.
  std::string Received() {
    char buffer[512];
    ssize_t n;
    while (seen_ >= 0 && (n = ::read(seen_, buffer, sizeof buffer)) > 0) {
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return received_;
  }

 private:
  pid_t pid_ = -1;
  int seen_ = -1;
  bool listening_ = false;
  std::string received_;
};

// A process of the lister's own user that serves a socket `name` in `dir`
// and answers every connection's question with `frame`, whatever it was: a
// hostile same-user program, or a door's answer as it arrives.
class FakeDoor {
 public:
  FakeDoor(const std::string& dir, const std::string& name, const std::string& frame) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir + "/" + name;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    listening_ =
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0;
    pid_ = listening_ ? ::fork() : -1;
    if (pid_ == 0) {
      for (;;) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) continue;
        // The question (a frame: three bytes at least) comes before the
        // answer, and the client's close is awaited, so nothing it sent is
        // left unread and the answer is never cut off by a reset.
        char buffer[64];
        ssize_t n = 0;
        for (std::size_t got = 0; got < 3 && (n = ::read(client, buffer, sizeof buffer)) != 0;) {
          if (n > 0) got += static_cast<std::size_t>(n);
          if (n < 0 && errno != EINTR) break;
        }
        n = ::send(client, frame.data(), frame.size(), MSG_NOSIGNAL);
        ::shutdown(client, SHUT_WR);
        while ((n = ::read(client, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        }
        ::close(client);
      }
    }
    ::close(fd);
  }
  ~FakeDoor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Listening() const { return listening_ && pid_ > 0; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

std::string FrameOf(char type, const std::string& payload) {
  return std::string(1, type) + static_cast<char>(payload.size() >> 8) +
         static_cast<char>(payload.size() & 0xFF) + payload;
}

// --list and a bare --attach print what sockets here said: a stranger's
// socket is not asked at all, and what a same-user socket says (its status,
// a refusal) and the socket's own name reach the terminal escaped.
TEST(Attach, AListingAsksNoStrangerAndShowsWhatSocketsSaidEscaped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  SharedDir dir;
  Squatter squatter(dir.path());
  ASSERT_TRUE(squatter.Listening());
  const std::string clipboard = "\x1b]52;c;c2VjcmV0\x07";
  FakeDoor named(dir.path(), "TALKDOO2" + clipboard + ".SOCK",
                 FrameOf('S', "2\t" + clipboard + "CALLER\t\x1bP$q\x1b\\\t0"));
  FakeDoor refusing(dir.path(), "TALKDOO3.SOCK", FrameOf('R', clipboard + "\x1b[2J no"));
  ASSERT_TRUE(named.Listening() && refusing.Listening());

  int status = -1;
  double took = 0;
  const std::string listing = Captured(TALKDOOR_BIN, dir.path(), {"--list"}, {}, status, took);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> lines = Lines(listing);
  ASSERT_EQ(lines.size(), 4u) << sim::Escaped(listing);
  EXPECT_EQ(lines[1], "1      (served by uid 64998, who is neither you nor root)");
  EXPECT_EQ(lines[2], "2^[]52;c;c2VjcmV0^G ^[]52;c;c2VjcmV0^GCALLER       ^[P$q^[\\            -");
  EXPECT_EQ(lines[3], "3      (^[]52;c;c2VjcmV0^G^[[2J no)");

  AttachRun bare(TALKDOOR_BIN, dir.path(), {});
  ASSERT_TRUE(Until({}, {&bare}, [&] { return !bare.Running(); }));
  EXPECT_EQ(bare.ExitCode(), 1);
  EXPECT_NE(bare.bytes().find("3      (^[]52;c;c2VjcmV0^G^[[2J no)"), std::string::npos)
      << sim::Escaped(bare.bytes());
  for (const std::string& output : {listing, bare.bytes()}) {
    EXPECT_EQ(e2e::FirstControl(output), "") << sim::Escaped(output);
  }
  EXPECT_EQ(squatter.Received(), "") << "the stranger was asked";
}

TEST(Attach, ASquattedSocketGetsNoKeysAndDrivesNothingAndTheDoorSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  SharedDir dir;
  Squatter squatter(dir.path());
  ASSERT_TRUE(squatter.Listening());

  for (const char* program : {TALKDOOR_BIN, TALKDOOR_B_BIN}) {
    SCOPED_TRACE(program);
    AttachRun sysop(program, dir.path(), {"1"});
    sysop.Keys("secret\r");
    ASSERT_TRUE(Until({}, {&sysop}, [&] { return !sysop.Running(); }));
    EXPECT_EQ(sysop.ExitCode(), 1);
    EXPECT_NE(sysop.bytes().find("TALKDOO1.SOCK is served by uid 64998, who is neither you nor "
                                 "root: not attaching"),
              std::string::npos)
        << sysop.bytes();
    for (const char* raw : {"\x1b]", "\x1bP", "\x1b[6n", "\x1b[?1000h", "squatted"}) {
      EXPECT_EQ(sysop.bytes().find(raw), std::string::npos) << sim::Escaped(raw);
    }
  }
  EXPECT_EQ(squatter.Received(), "") << "nothing is sent to a stranger";

  // The door whose socket it is: it ends at once so the caller is back at
  // the BBS, and says why in the log and on its standard error.
  Node node = StdioNode(TALKDOOR_BIN);
  node.dir = dir.path();
  DoorRun run(node);
  ASSERT_TRUE(run.Exits(10)) << run.Dump();
  EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 6) << run.Status();
  const std::vector<std::string> log = run.Log();
  ASSERT_EQ(log.size(), 2u) << run.Dump();
  EXPECT_EQ(log[0], "No sysop screen: TALKDOO1.SOCK is served by uid 64998");
  EXPECT_NE(run.SysopBytes().find("talkdoor: no sysop's screen for node 1: TALKDOO1.SOCK is "
                                  "served by uid 64998"),
            std::string::npos)
      << run.SysopBytes();
  EXPECT_EQ(squatter.Received(), "");
}

TEST(Attach, AUtf8SysopAndAUtf8CallerTypeAccentsBothWays) {
  Node node = StdioNode(TALKDOOR_BIN);
  node.options = {"--charset", "utf8"};
  node.callerUtf8 = true;
  DoorRun run(node);
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  AttachRun sysop(TALKDOOR_BIN, run.dir(), {"1"});
  ASSERT_TRUE(Until({&run}, {&sysop},
                    [&] { return sysop.screen().Row(1).find(kTitleA) != std::string::npos; }))
      << sysop.Dump() << run.Dump();

  sysop.Keys("naïve señor");
  const std::string sysopText = "na\x8Bve se\xA4or";
  ASSERT_TRUE(
      Until({&run}, {&sysop},
            [&] { return sysop.screen().Row(2) == sysopText && run.caller().Row(2) == sysopText; }))
      << sysop.Dump() << run.Dump();
  run.CallerSends("café über");
  const std::string callerText =
      "caf\x82 \x81"
      "ber";
  ASSERT_TRUE(Until(
      {&run}, {&sysop},
      [&] { return sysop.screen().Row(14) == callerText && run.caller().Row(14) == callerText; }))
      << sysop.Dump() << run.Dump();
}

// Under a daemon: the caller on a socket, the door with no terminal at all.
Node DaemonNode(std::vector<std::string> options = {}) {
  Node n = e2e::NodeFor(TALKDOOR_BIN, CallerLine::kSocket);
  n.sysopTerminal = false;
  n.options = std::move(options);
  return n;
}

const std::string kWaiting = "Paging the sysop... please wait, or press Esc to leave.";
const std::string kJoined = "The sysop has joined the chat.";
const std::string kNotAvailable = "The sysop is not available right now. Please call again later.";

bool Logged(const DoorRun& run, const std::string& record) {
  const std::vector<std::string> log = run.Log();
  return std::find(log.begin(), log.end(), record) != log.end();
}

TEST(SysopWait, NobodyAttachingInTimeTellsTheCallerLogsItAndExitsZero) {
  DoorRun run(DaemonNode({"--wait-for-sysop", "5", "--transcript", "chat.txt"}));
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  const double open = Now();
  ASSERT_TRUE(run.CallerSees(kWaiting, 1)) << "within a second" << run.Dump();
  EXPECT_EQ(run.caller().Row(24), kWaiting) << "one row, in the caller's window";
  ASSERT_TRUE(run.CallerTypes("hello?")) << run.Dump();
  ASSERT_TRUE(run.Exits(15)) << run.Dump();
  const double took = Now() - open;
  EXPECT_GE(took, 4.5);
  EXPECT_LT(took, 8) << "five seconds' wait and the farewell";
  EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0) << run.Status();
  EXPECT_TRUE(run.caller().Shows(kNotAvailable)) << run.Dump();
  EXPECT_TRUE(Logged(run, "Sysop did not answer!")) << run.Dump();
  EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
  const std::string transcript = Read(run.dir() + "/chat.txt");
  EXPECT_NE(transcript.find("GUEST CALLER: hello?"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("chat ended: the sysop did not answer the page"), std::string::npos)
      << transcript;
}

TEST(SysopWait, TheSysopAttachingIsToldToTheCallerWhoseTypingIsThereAndEscNoLongerLeaves) {
  DoorRun run(DaemonNode({"--wait-for-sysop", "30"}));
  ASSERT_TRUE(run.CallerSees(kWaiting)) << run.Dump();
  const double open = Now();
  ASSERT_TRUE(run.CallerTypes("is anyone there")) << run.Dump();
  run.Until([&] { return Now() - open >= 2; }, 3);

  AttachRun sysop(TALKDOOR_BIN, run.dir(), {"1"});
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return run.caller().Row(24) == kJoined; }))
      << run.Dump();
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return sysop.screen().Row(24) == kJoined; }))
      << sysop.Dump();
  EXPECT_EQ(sysop.screen().Row(14), "is anyone there") << sysop.Dump();
  EXPECT_FALSE(run.caller().Shows(kWaiting));

  // Once the sysop is in, the caller's Esc is dropped as it always was.
  run.CallerSends("\x1b");
  run.Until([] { return false; }, 1.5);
  ASSERT_TRUE(run.Running()) << run.Dump();
  ASSERT_TRUE(run.CallerTypes(" yes")) << run.Dump();
  sysop.Keys("Hello!");
  ASSERT_TRUE(run.CallerSees("Hello!")) << run.Dump();
  sysop.Keys("\x1b");
  ASSERT_TRUE(Until(
      {&run}, {&sysop}, [&] { return !run.Running(); }, 20))
      << run.Dump();
  EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0);
  EXPECT_FALSE(Logged(run, "Sysop did not answer!"));
}

TEST(SysopWait, TheCallersEscWhileWaitingEndsTheChatWithARecordOfItsOwn) {
  DoorRun run(DaemonNode());
  ASSERT_TRUE(run.CallerSees(kWaiting)) << run.Dump();
  run.CallerSends("\x1b");
  ASSERT_TRUE(run.Exits(5)) << run.Dump();
  EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0);
  EXPECT_TRUE(Logged(run, "User left before the sysop answered!")) << run.Dump();
}

// `program --watch NODE` on a pty of its own, as AttachRun is.
class WatchRun : public e2e::PtyProgram {
 public:
  WatchRun(const std::string& program, const std::string& dir, const std::string& node)
      : PtyProgram(dir, {program, "--watch", node}) {}
  std::string Dump() const { return "watcher's screen:\n" + screen().Dump(); }
};

// The rows two sysops' screens differ in ("" when none).
std::string RowsApart(const e2e::Terminal& a, const e2e::Terminal& b, int rows = 25) {
  std::string apart;
  for (int row = 1; row <= rows; ++row) {
    if (a.Row(row) != b.Row(row)) apart += std::to_string(row) + " ";
  }
  return apart;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

TEST(Watch, AWatcherSeesTheChatRowForRowTypesNothingAndLeavesIt) {
  DoorRun run(StdioNode(TALKDOOR_BIN));
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  ASSERT_TRUE(run.CallerTypes("before anyone")) << run.Dump();
  AttachRun sysop(TALKDOOR_BIN, run.dir(), {"1"});
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return run.caller().Row(24) == kJoined; }))
      << run.Dump();

  // A second --attach watches, as --watch does.
  AttachRun watcher(TALKDOOR_BIN, run.dir(), {"1"});
  auto both = [&] {
    sysop.Pump();
    watcher.Pump();
  };
  auto until = [&](const std::function<bool()>& done, double seconds = 15) {
    const double deadline = Now() + seconds;
    while (!done()) {
      if (Now() >= deadline) return false;
      both();
      run.Until([] { return false; }, 0.01);
    }
    return true;
  };
  ASSERT_TRUE(until([&] { return watcher.screen().Row(14) == "before anyone"; })) << watcher.Dump();
  // Each is told, on the status row, for a few seconds.
  ASSERT_TRUE(until([&] { return sysop.screen().Row(25) == " A sysop is watching: 1 watching."; }))
      << sysop.Dump();
  // Alone on its row: nothing of the status line reads on after it.
  EXPECT_EQ(watcher.screen().Row(25), " Watching node 1: your keys type nothing; Ctrl+] leaves.")
      << watcher.Dump();
  // The chat goes on on both screens while the notices are up.
  ASSERT_TRUE(run.CallerTypes("!"));
  EXPECT_TRUE(until(
      [&] {
        return sysop.screen().Row(14) == "before anyone!" &&
               watcher.screen().Row(14) == "before anyone!";
      },
      2))
      << sysop.Dump() << watcher.Dump();
  int status = -1;
  double took = 0;
  const std::string listing = Captured(TALKDOOR_BIN, run.dir(), {"--list"}, both, status, took);
  EXPECT_NE(listing.find("attached, 1 watching"), std::string::npos) << listing;

  // The typing sysop types; the watcher's keys go nowhere.
  watcher.Keys("zzz\x1b");
  sysop.Keys("Hello");
  ASSERT_TRUE(run.CallerSees("Hello")) << run.Dump();
  ASSERT_TRUE(until([&] { return watcher.screen().Row(2) == "Hello"; })) << watcher.Dump();
  run.Until([] { return false; }, 0.5);
  EXPECT_FALSE(run.caller().Shows("zzz")) << run.Dump();
  // The typing sysop's Ctrl+G rings on every sysop's terminal, not only on
  // the one painted first.
  const std::size_t sysopMark = sysop.bytes().size(), watcherMark = watcher.bytes().size();
  sysop.Keys("\x07");
  EXPECT_TRUE(until([&] {
    return sysop.bytes().find('\a', sysopMark) != std::string::npos &&
           watcher.bytes().find('\a', watcherMark) != std::string::npos;
  })) << "the bell reached the typing sysop: "
      << (sysop.bytes().find('\a', sysopMark) != std::string::npos);
  // Once the notices are down the two screens are one, row for row.
  ASSERT_TRUE(until([&] { return RowsApart(sysop.screen(), watcher.screen()).empty(); }, 12))
      << RowsApart(sysop.screen(), watcher.screen()) << sysop.Dump() << watcher.Dump();

  watcher.Keys(kDetach);
  ASSERT_TRUE(until([&] { return !watcher.Running(); })) << watcher.Dump();
  EXPECT_EQ(watcher.ExitCode(), 0);
  ASSERT_TRUE(until([&] { return sysop.screen().Row(25) == " A watcher has left: 0 watching."; }))
      << sysop.Dump();
  sysop.Keys(" again");
  ASSERT_TRUE(run.CallerSees("Hello again")) << "the chat goes on" << run.Dump();
  ASSERT_TRUE(run.Running());
}

// A watcher whose client stops (Ctrl+Z on its terminal) holds nothing up:
// the caller's echo keeps its pace, and the door lets the watcher go a few
// seconds after its output stopped moving.
TEST(Watch, AStalledWatcherDoesNotSlowTheChatAndIsDropped) {
  DoorRun run(StdioNode(TALKDOOR_BIN));
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  AttachRun sysop(TALKDOOR_BIN, run.dir(), {"1"});
  ASSERT_TRUE(Until({&run}, {&sysop}, [&] { return run.caller().Row(24) == kJoined; }))
      << run.Dump();
  const std::string left = " A watcher has left: 0 watching.";
  bool toldLeft = false;
  auto pumpSysop = [&] {
    sysop.Pump();
    toldLeft = toldLeft || sysop.screen().Row(25) == left;
  };
  auto echoes = [&](int keys) {
    std::vector<double> took;
    for (int i = 0; i < keys; ++i) {
      // Digits: nothing else on the line has them, so the first one back is the echo.
      const std::string key(1, static_cast<char>('0' + i % 10));
      const std::size_t mark = run.CallerBytes().size();
      const double start = Now();
      run.CallerSends(key);
      if (!run.Until([&] { return run.CallerBytes().find(key, mark) != std::string::npos; }, 10)) {
        return std::vector<double>{};
      }
      took.push_back(Now() - start);
      pumpSysop();
    }
    return took;
  };
  const double alone = Median(echoes(40));
  ASSERT_GT(alone, 0);

  WatchRun watcher(TALKDOOR_BIN, run.dir(), "1");
  auto watcherUntil = [&](const std::function<bool()>& done) {
    return Until({&run}, {&sysop}, [&] {
      watcher.Pump();
      return done();
    });
  };
  ASSERT_TRUE(watcherUntil([&] {
    return watcher.screen().Row(1).find(kTitleA) != std::string::npos;
  })) << watcher.Dump();
  // Ctrl+Z stops a watcher as a shell stops a program: the shell's screen
  // back, and the door's painted whole again when it goes on. (Started
  // here with no shell's job control, it goes on at once.)
  const std::size_t mark = watcher.bytes().size();
  watcher.Keys("\x1a");
  ASSERT_TRUE(watcherUntil([&] {
    const std::size_t off = watcher.bytes().find(kAlternateOff, mark);
    return off != std::string::npos &&
           watcher.bytes().find(kAlternateOn + "\x1b[0m\x1b[H\x1b[2J", off) != std::string::npos;
  })) << sim::Escaped(watcher.bytes().substr(mark));
  ASSERT_TRUE(watcherUntil([&] {
    return watcher.screen().Row(1).find(kTitleA) != std::string::npos;
  })) << watcher.Dump();
  // Stopped where a shell would have stopped it.
  ASSERT_EQ(::kill(watcher.pid(), SIGSTOP), 0);
  // The chat changes the whole window while the watcher reads nothing: what
  // the door sends it piles up until its connection takes no more.
  std::string flood;
  for (int i = 0; i < 100; ++i) flood += "the quick brown fox jumps over the lazy dog\r";
  ASSERT_TRUE(run.CallerFloods(flood, 30)) << run.Dump();
  const double stalled = Median(echoes(40));
  ASSERT_GT(stalled, 0);
  std::printf("caller echo median: %.0f us alone, %.0f us with a stalled watcher%s\n", alone * 1e6,
              stalled * 1e6, toldLeft ? " (let go during the timing)" : "");
  // A write that waited for the watcher would cost seconds; the margin is
  // for a loaded machine.
  EXPECT_LT(stalled, alone * 3 + 0.005) << "alone " << alone << " s, stalled " << stalled << " s";

  // The door lets the watcher go by itself, the chat changing or not, and
  // the typing sysop is told.
  const double deadline = Now() + 60;
  while (!toldLeft && Now() < deadline) {
    ASSERT_TRUE(run.CallerFloods("more of the same\r", 10)) << run.Dump();
    run.Until([] { return false; }, 0.2);
    pumpSysop();
  }
  EXPECT_TRUE(toldLeft) << sysop.Dump();
  int status = -1;
  double took = 0;
  const std::string listing =
      Captured(TALKDOOR_BIN, run.dir(), {"--list"}, pumpSysop, status, took);
  EXPECT_EQ(listing.find("watching"), std::string::npos) << listing;
  sysop.Keys(" on");
  EXPECT_TRUE(run.CallerSees(" on")) << "the chat goes on" << run.Dump();
  ::kill(watcher.pid(), SIGCONT);
  watcher.Pump();
}

}  // namespace
