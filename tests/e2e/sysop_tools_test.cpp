// What a sysop has around the chat, on the built programs: the transcript,
// paging with --notify, the small-terminal notice, the exit statuses and
// standard-error lines, and the log's reasons for each end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

using e2e::kBye;
using e2e::kTitleA;
using e2e::kTitleB;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A transcript line with its time of day taken off ("16:20:05 " -> "").
std::string Untimed(const std::string& line) {
  static const std::regex kTime("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ");
  return std::regex_search(line, kTime) ? line.substr(9) : "no time: " + line;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string ExitOf(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "still running";
}

// A short chat of both programs into one transcript: program A's ends with
// the sysop's Esc, program B's with the caller hanging up.
TEST(Transcript, BothSidesMacrosBackspaceAndEachEndLineByLine) {
  char tmpl[] = "/tmp/talkdoor-e2e-transcript-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string file = dir + "/chat.txt";
  {
    Node node = NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
    node.options = {"--transcript", file};
    DoorRun run(node);
    ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
    // The sysop's line: a macro expanded, a typing slip taken back.
    run.SysopKeys("see MS thx");
    ASSERT_TRUE(run.SysopSees("see MicroSoft thx")) << run.Dump();
    run.SysopKeys("\x7f");
    run.SysopKeys("anks\r");
    ASSERT_TRUE(run.CallerSees("see MicroSoft thanks")) << run.Dump();
    // The caller's: code page 437 letters, a finished line and one still open.
    ASSERT_TRUE(run.CallerTypes("gr\x81\xE1 you\r")) << run.Dump();
    ASSERT_TRUE(run.CallerTypes("bye now")) << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.CallerSees(kBye)) << run.Dump();
    ASSERT_TRUE(run.Exits()) << run.Dump();
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a private conversation";
  const std::size_t firstSize = static_cast<std::size_t>(st.st_size);
  {
    Node node = NodeFor(TALKDOOR_B_BIN, CallerLine::kSerialPty);
    node.options = {"--transcript", file};
    DoorRun run(node);
    ASSERT_TRUE(run.ChatOpen(kTitleB, 25)) << run.Dump();
    ASSERT_TRUE(run.CallerTypes("line lost")) << run.Dump();
    run.CallerHangsUp();
    ASSERT_TRUE(run.Exits()) << run.Dump();
  }

  const std::string text = Read(file);
  ASSERT_GT(text.size(), firstSize) << "appended, never truncated";
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 8u) << text;
  static const std::regex kStart(
      "^[01][0-9]-[0-3][0-9]-20[0-9][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] "
      "chat on node 1: caller GUEST CALLER, sysop JANE SYSOP$");
  EXPECT_TRUE(std::regex_match(lines[0], kStart)) << lines[0];
  const std::vector<std::string> expected = {
      "JANE SYSOP: see MicroSoft thanks",
      "GUEST CALLER: gr\xC3\xBC\xC3\x9F you",  // UTF-8
      "GUEST CALLER: bye now",                 // still open at the end
      "chat ended: the sysop pressed Esc",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Untimed(lines[1 + i]), expected[i]) << text;
  }
  EXPECT_TRUE(std::regex_match(lines[5], kStart)) << lines[5];
  EXPECT_EQ(Untimed(lines[6]), "GUEST CALLER: line lost") << text;
  EXPECT_EQ(Untimed(lines[7]), "chat ended: carrier lost") << text;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// The transcript cannot be written: the sysop is told, the chat goes on.
TEST(Transcript, AFileThatCannotBeWrittenIsToldAndTheChatGoesOn) {
  Node node = NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
  node.options = {"--transcript", "/nonexistent-dir/chat.txt"};
  DoorRun run(node);
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  ASSERT_TRUE(run.SysopSees("Cannot write the chat transcript: /nonexistent-dir/chat.txt"))
      << run.Dump();
  ASSERT_TRUE(run.CallerTypes("still\r")) << run.Dump();
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(ExitOf(run.Status()), "exit status 0");
}

// --notify runs when a chat starts with nobody at the door's screen: in its
// own session, with the chat's particulars, and never holding the door up.
TEST(Notify, PagesTheSysopDetachedWithTheChatsParticulars) {
  Node node = NodeFor(TALKDOOR_BIN, CallerLine::kStdioPty);
  node.options = {
      "--notify",
      "printf '%s|%s|%s|%s|%s\\n' \"$TALKDOOR_NODE\" \"$TALKDOOR_CALLER\" \"$TALKDOOR_SYSOP\" "
      "\"$TALKDOOR_SOCKET\" \"$(cut -d' ' -f6 /proc/$$/stat)=$$\" > "
      "\"$TALKDOOR_DIR/paged-$TALKDOOR_NODE.tmp\"; "
      "mv \"$TALKDOOR_DIR/paged-$TALKDOOR_NODE.tmp\" \"$TALKDOOR_DIR/paged-$TALKDOOR_NODE\"; "
      "sleep 10; touch \"$TALKDOOR_DIR/late\""};
  DoorRun run(node);
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  const std::string paged = run.dir() + "/paged-1";
  ASSERT_TRUE(run.Until([&] { return Exists(paged); }, 15)) << run.Dump();
  const std::vector<std::string> fields = [&] {
    std::vector<std::string> out;
    std::stringstream in(Lines(Read(paged)).at(0));
    for (std::string f; std::getline(in, f, '|');) out.push_back(f);
    return out;
  }();
  ASSERT_EQ(fields.size(), 5u) << Read(paged);
  EXPECT_EQ(fields[0], "1");
  EXPECT_EQ(fields[1], "GUEST CALLER");
  EXPECT_EQ(fields[2], "JANE SYSOP");
  EXPECT_EQ(fields[3], run.dir() + "/TALKDOO1.SOCK");
  const std::size_t eq = fields[4].find('=');
  ASSERT_NE(eq, std::string::npos);
  EXPECT_EQ(fields[4].substr(0, eq), fields[4].substr(eq + 1)) << "a session of its own";

  // The command sleeps on; the chat does not wait for it.
  ASSERT_TRUE(run.CallerTypes("quick")) << run.Dump();
  run.CallerHangsUp();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(ExitOf(run.Status()), "exit status 0");
  EXPECT_FALSE(Exists(run.dir() + "/late")) << "the door did not wait for the command";
  EXPECT_EQ(run.Log().back(), "GUEST CALLER Exited Door.");
}

// A BBS that writes each whole name on the first-name line and leaves the
// last-name line empty (WWIV): the name stands alone, with no blank after it,
// in program B's labels, the page's environment, the transcript and the log.
TEST(NoLastName, EachNameStandsAloneWhereverTheDoorShowsIt) {
  Node node = NodeFor(TALKDOOR_B_BIN, CallerLine::kStdioPty);
  node.userFirst = "BOB";
  node.userLast = "";
  node.sysopFirst = "The Sysop";
  node.sysopLast = "";
  node.options = {
      "--transcript", "chat.txt", "--notify",
      "printf '[%s][%s]' \"$TALKDOOR_CALLER\" \"$TALKDOOR_SYSOP\" > "
      "\"$TALKDOOR_DIR/paged.tmp\"; mv \"$TALKDOOR_DIR/paged.tmp\" \"$TALKDOOR_DIR/paged\""};
  DoorRun run(node);
  ASSERT_TRUE(run.CallerSees(kTitleB, 25)) << run.Dump();
  EXPECT_EQ(run.caller().Text(13, 3, 13), "\xB0\x18The Sysop\x18\xB0") << run.Dump();
  EXPECT_EQ(run.caller().Text(13, 43, 7),
            "\xB0\x19"
            "BOB\x19\xB0")
      << run.Dump();
  const std::string paged = run.dir() + "/paged";
  ASSERT_TRUE(run.Until([&] { return Exists(paged); }, 15)) << run.Dump();
  EXPECT_EQ(Read(paged), "[BOB][The Sysop]");
  ASSERT_TRUE(run.CallerTypes("hi\r")) << run.Dump();
  run.CallerHangsUp();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  const std::vector<std::string> lines = Lines(Read(run.dir() + "/chat.txt"));
  ASSERT_EQ(lines.size(), 3u) << Read(run.dir() + "/chat.txt");
  EXPECT_TRUE(lines[0].ends_with(" chat on node 1: caller BOB, sysop The Sysop")) << lines[0];
  EXPECT_EQ(Untimed(lines[1]), "BOB: hi");
  const std::string log = Read(run.dir() + "/TALKDOO1.LOG");
  EXPECT_EQ(log.size() % 80, 0u) << "80-byte records";
  EXPECT_NE(log.find("User on-line -> BOB @ "), std::string::npos) << log;
  EXPECT_EQ(run.Log().back(), "BOB Exited Door.");
}

// Below 80 x 25 the sysop is told on the screen, at start and again when the
// terminal becomes smaller.
TEST(SmallTerminal, TheSysopIsToldAtStartAndWhenItShrinks) {
  Node node = NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
  node.sysopRows = 24;
  DoorRun run(node);
  ASSERT_TRUE(
      run.SysopSees("Row 25 is not shown: this terminal is 80 x 24, the door needs 80 x 25."))
      << run.Dump();
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  // It comes down after a while, and the door's screen is whole again.
  ASSERT_TRUE(run.Until([&] { return run.sysop().Row(1).find(kTitleA) != std::string::npos; }, 20))
      << run.Dump();
  run.ResizeSysop(25, 80);
  ASSERT_TRUE(run.SysopTypes("big", 2, 1)) << run.Dump();
  // The resize and the echo race each other: give the door's repaint its time.
  EXPECT_TRUE(run.Until([&] { return !run.sysop().Shows("this terminal is"); }, 5))
      << "80 x 25 needs no notice\n"
      << run.Dump();
  run.ResizeSysop(23, 80);
  ASSERT_TRUE(run.SysopSees("Rows 24-25 are not shown: this terminal is 80 x 23")) << run.Dump();
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
}

// The ends that mean the door could not run: a status of their own and one
// line on standard error, never on the caller's line.
struct ErrorEnd {
  const char* name;
  int status;
  const char* says;  // on standard error ("" when it must say nothing)
  std::function<void(Node&)> setup;
};

void WriteDropFile(const std::string& dir, const std::string& bytes) {
  std::ofstream(dir + "/DORINFO1.DEF", std::ios::binary) << bytes;
}

const std::vector<ErrorEnd>& ErrorEnds() {
  static const std::vector<ErrorEnd> ends = {
      {"NoConfiguration", 3, "talkdoor: cannot find the node's configuration TALKDOO1.CFG",
       [](Node& n) { n.writeConfig = false; }},
      {"DropFileMissing", 4, "talkdoor: cannot read ",
       [](Node& n) {
         n.beforeExec = [](const std::string& dir) {
           return ::unlink((dir + "/DORINFO1.DEF").c_str()) == 0;
         };
       }},
      {"DropFileTooShort", 4, "is too short: 3 lines of 13",
       [](Node& n) {
         n.beforeExec = [](const std::string& dir) {
           WriteDropFile(dir, "ORBIT BBS\r\nJANE\r\nSYSOP\r\n");
           return true;
         };
       }},
      {"SerialPortUnusable", 5, "talkdoor: cannot open serial port COM2:38400",
       [](Node& n) {
         n.options = {"--com", "2=/nonexistent/ttyS9"};
         n.beforeExec = [](const std::string& dir) {
           WriteDropFile(dir,
                         "ORBIT BBS\r\nJANE\r\nSYSOP\r\nCOM2\r\n38400 BAUD,N,8,1\r\n0\r\nGUEST\r\n"
                         "CALLER\r\nSPRINGFIELD, IL\r\n1\r\n10\r\n45\r\n0\r\n");
           return true;
         };
       }},
      {"BadOption", 2, "talkdoor: unknown option --frobnicate",
       [](Node& n) { n.options = {"--frobnicate"}; }},
      // Standard error is the caller's line: nothing is said there.
      {"QuietOnTheCallersLine", 3, "",
       [](Node& n) {
         n.line = CallerLine::kStdioPty;
         n.writeConfig = false;
         n.beforeExec = [](const std::string&) { return ::dup2(1, 2) == 2; };
       }},
  };
  return ends;
}

class ErrorEndTest : public testing::TestWithParam<std::size_t> {};

TEST_P(ErrorEndTest, ExitsWithItsStatusAndSaysWhyOnStandardError) {
  const ErrorEnd& end = ErrorEnds()[GetParam()];
  Node node = NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
  end.setup(node);
  DoorRun run(node);
  ASSERT_TRUE(run.Exits(30)) << run.Dump();
  EXPECT_EQ(ExitOf(run.Status()), "exit status " + std::to_string(end.status)) << run.Dump();
  if (*end.says && end.status == 2) {
    // A bad command line is answered as every program answers it.
    EXPECT_NE(run.SysopBytes().find(end.says), std::string::npos) << run.SysopBytes();
  } else if (*end.says) {
    const std::size_t at = run.SysopBytes().find(end.says);
    ASSERT_NE(at, std::string::npos) << run.SysopBytes();
    // One line, after the door's screen: the terminal has its mode back.
    const std::string tail = run.SysopBytes().substr(at);
    EXPECT_EQ(tail.find('\n'), tail.size() - 1) << tail;
  } else {
    EXPECT_EQ(run.CallerBytes().find("talkdoor:"), std::string::npos) << run.CallerBytes();
    EXPECT_EQ(run.SysopBytes().find("talkdoor:"), std::string::npos) << run.SysopBytes();
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, ErrorEndTest, testing::Range<std::size_t>(0, 6),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                           return std::string(ErrorEnds()[param.param].name);
                         });

// Every normal end of a chat exits 0, and the log says which it was.
struct NormalEnd {
  const char* name;
  std::function<void(DoorRun&)> end;
  std::vector<std::string> logTail;
};

const std::vector<NormalEnd>& NormalEnds() {
  static const std::vector<NormalEnd> ends = {
      {"Esc", [](DoorRun& r) { r.SysopKeys("\x1b"); }, {"GUEST CALLER Exited Door."}},
      {"EndKey",
       [](DoorRun& r) { r.SysopKeys("\x1b[F"); },
       {"Sysop disconnected caller!", "GUEST CALLER Exited Door."}},
      {"CarrierLost",
       [](DoorRun& r) { r.CallerHangsUp(); },
       {"User dropped carrier!", "GUEST CALLER Exited Door."}},
      {"Sigterm",
       [](DoorRun& r) { r.Signal(SIGTERM); },
       {"Stopped by the system!", "GUEST CALLER Exited Door."}},
      {"Sigint",
       [](DoorRun& r) { r.Signal(SIGINT); },
       {"Stopped by the system!", "GUEST CALLER Exited Door."}},
  };
  return ends;
}

class NormalEndTest : public testing::TestWithParam<std::size_t> {};

TEST_P(NormalEndTest, ExitsZeroAndLogsItsReason) {
  const NormalEnd& end = NormalEnds()[GetParam()];
  DoorRun run(NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty));
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  end.end(run);
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(ExitOf(run.Status()), "exit status 0") << run.Dump();
  std::vector<std::string> log = run.Log();
  ASSERT_GE(log.size(), end.logTail.size() + 3);
  log.erase(log.begin(), log.end() - static_cast<long>(end.logTail.size()) - 1);
  std::vector<std::string> expected = {
      "FOSSIL overridden or Not Present.  Normal Comm Routines activated!"};
  expected.insert(expected.end(), end.logTail.begin(), end.logTail.end());
  EXPECT_EQ(log, expected);
  EXPECT_EQ(run.SysopBytes().find("talkdoor:"), std::string::npos) << "nothing to say";
  // A caller still there gets the line back in plain colours (before the
  // hang-up, after End).
  if (std::string(end.name) != "CarrierLost") {
    const sim::Cell last = run.caller().At(24, 1);
    EXPECT_NE(run.CallerBytes().rfind("\x1b[0m"), std::string::npos);
    EXPECT_GT(run.CallerBytes().rfind("\x1b[0m"), run.CallerBytes().rfind("\x1b[;"));
    EXPECT_EQ(last.bg, 0);
    EXPECT_FALSE(last.bold);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, NormalEndTest, testing::Range<std::size_t>(0, 5),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                           return std::string(NormalEnds()[param.param].name);
                         });

}  // namespace
