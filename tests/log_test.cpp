// The activity log: 80-byte records appended, never written over.
#include "door/session/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "door/comm/drivers.h"
#include "door/session/exits.h"
#include "door/session/start_up.h"
#include "tests/session_rig.h"

namespace {

using door_test::Rig;

std::string Record(const std::string& text) {
  return text + std::string(78 - text.size(), ' ') + "\r\n";
}

TEST(Log, RecordIsTheTextPaddedOrCutTo78ThenCrLf) {
  const std::string long78(78, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TALKDOOR .114 Firing up!", Record("TALKDOOR .114 Firing up!")},
      {"", std::string(78, ' ') + "\r\n"},
      {long78, long78 + "\r\n"},
      {long78 + "CUT", long78 + "\r\n"},
  };
  for (const auto& [text, record] : cases) {
    SCOPED_TRACE(text);
    Rig r;
    r.door.session.NodeNumber = "1";
    ASSERT_FALSE(r.machine.FileExists("TALKDOO1.LOG"));
    door::WriteLog(r.door, text);
    EXPECT_EQ(sim::Escaped(r.machine.ReadFile("TALKDOO1.LOG")), sim::Escaped(record));
  }
}

// A UTF-8 terminal viewing the log obeys C1 controls as C2 80 to C2 9F (a
// caller's name set the viewer's title, cleared its screen): written escaped,
// as C0 bytes are in caret form.
TEST(Log, ControlsOfEitherKindAreWrittenVisibly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[2J\x07", "^[[2J^G"},
      {"A\xc2\x9d"
       "0;t\xc2\x9c"
       "B",
       "A\\xC2\\x9D0;t\\xC2\\x9CB"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},
      {"\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F"},
      // Code page 437 text around them stays as it is.
      {"\xc2\xa0 \xc2 \x9b \xc9\xcd\xbb", "\xc2\xa0 \xc2 \x9b \xc9\xcd\xbb"},
      {"end \xc2", "end \xc2"},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(sim::Escaped(text));
    Rig r;
    r.door.session.NodeNumber = "1";
    door::WriteLog(r.door, text);
    EXPECT_EQ(sim::Escaped(r.machine.ReadFile("TALKDOO1.LOG")), sim::Escaped(Record(shown)));
  }
}

// Lengths of existing logs and where the next record goes; a partial record
// left by an editor is finished, never written over.
TEST(Log, AppendsAfterEveryExistingByte) {
  struct Case {
    const char* name;
    std::string existing;
    std::string added;  // what the next WriteLog puts after it
  };
  const std::string three = Record("ONE") + Record("TWO") + Record("THREE");
  const std::vector<Case> cases = {
      {"ThreeRecords", three, Record("NEXT")},
      {"PartialTail", three + "sysop note", std::string(68, ' ') + "\r\n" + Record("NEXT")},
      {"PartialTailWithLineEnd", "note\r\n", std::string(72, ' ') + "\r\n" + Record("NEXT")},
      {"TailUpToByte78", std::string(78, 'n'), "\r\n" + Record("NEXT")},
      {"TailUpToByte79", std::string(78, 'n') + "\r", "\n" + Record("NEXT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.door.session.NodeNumber = "1";
    r.machine.WriteFile("TALKDOO1.LOG", c.existing);
    door::WriteLog(r.door, "NEXT");
    const std::string after = r.machine.ReadFile("TALKDOO1.LOG");
    EXPECT_EQ(sim::Escaped(after), sim::Escaped(c.existing + c.added));
    EXPECT_EQ(after.size() % 80, 0u);
    EXPECT_EQ(r.machine.LogLines("TALKDOO1.LOG").back(), "NEXT");
  }
}

TEST(Log, UnwritableLogIsReportedOnceLocallyAndTheDoorGoesOn) {
  Rig r;
  r.Fossil();  // the report must not reach the caller, nor go through the FOSSIL's screen
  r.door.session.NodeNumber = "1";
  r.door.localScreenSetUp = true;
  std::filesystem::create_directories(r.machine.directory() + "/TALKDOO1.LOG");
  ASSERT_FALSE(r.Run([&] {
    door::WriteLog(r.door, "TALKDOOR .114 Firing up!");
    door::WriteLog(r.door, "User on-line -> JOHN DOE");
  }));
  EXPECT_EQ(sim::Escaped(r.machine.LocalBytes()),
            sim::Escaped("\r\nCannot write the log TALKDOO1.LOG: Is a directory\r\n"));
  EXPECT_EQ(r.machine.RemoteBytes(), "");
}

// A log in a directory others may write: a FIFO in its place (which once
// swallowed every record), a file another user planted or that everyone may
// change are refused with the reason; a new log is the door's user's alone.
TEST(Log, APlantedOrOpenLogIsRefusedAndANewOneIsPrivate) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string notice;  // "" written
  };
  const std::vector<Case> cases = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "is not a regular file"},
      {"everyone's",
       [](const std::string& path) {
         std::ofstream(path) << Record("OLD");
         ::chmod(path.c_str(), 0666);
       },
       "is writable by every user"},
      {"planted",
       [](const std::string& path) {
         std::ofstream(path) << Record("OLD");
         ::chmod(path.c_str(), 0666);
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(path.c_str(), 64998, 64998), 0);
         }
       },
       ::geteuid() == 0 ? "is owned by uid 64998, neither this user nor root"
                        : "is writable by every user"},
      {"missing", [](const std::string&) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.door.session.NodeNumber = "1";
    r.door.localScreenSetUp = true;
    const std::string path = r.machine.directory() + "/TALKDOO1.LOG";
    c.plant(path);
    ASSERT_FALSE(r.Run([&] { door::WriteLog(r.door, "NEW"); }));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (c.notice.empty()) {
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(r.machine.ReadFile("TALKDOO1.LOG"), Record("NEW"));
      EXPECT_EQ(r.machine.LocalBytes(), "");
    } else {
      EXPECT_EQ(sim::Escaped(r.machine.LocalBytes()),
                sim::Escaped("\r\nCannot write the log TALKDOO1.LOG: " + c.notice + "\r\n"));
      if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(r.machine.ReadFile("TALKDOO1.LOG"), Record("OLD"));
      }
    }
  }
}

// Whoever may read the log may lock it: a lock held past the bound no longer
// silences the log. The records are written, the sysop is told once, and
// only the first record waits the bound out.
TEST(Log, ALockHeldByAnotherProgramCostsNoRecord) {
  Rig r;
  r.door.session.NodeNumber = "1";
  r.door.localScreenSetUp = true;
  const std::string path = r.machine.directory() + "/TALKDOO1.LOG";
  std::ofstream(path) << Record("OLD");
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(r.Run([&] {
    for (const char* text : {"ONE", "TWO", "THREE", "FOUR"}) door::WriteLog(r.door, text);
  }));
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(reader);
  EXPECT_EQ(r.machine.ReadFile("TALKDOO1.LOG"),
            Record("OLD") + Record("ONE") + Record("TWO") + Record("THREE") + Record("FOUR"));
  EXPECT_EQ(sim::Escaped(r.machine.LocalBytes()),
            sim::Escaped("\r\nThe log TALKDOO1.LOG is written unlocked: another program holds "
                         "its lock\r\n"));
  EXPECT_LT(took, 4.5) << "each record waited the whole bound";
}

// Found while the chat screen is up, the trouble goes on the status line's
// row, never into a chat window.
TEST(Log, TroubleFoundInTheChatIsShownOnTheStatusRow) {
  Rig r;
  r.Local();
  r.door.session.NodeNumber = "1";
  r.door.localScreenSetUp = true;
  r.door.chatRecording = true;
  r.door.machine.screen.SetCursor(5, 7);
  std::filesystem::create_directories(r.machine.directory() + "/TALKDOO1.LOG");
  ASSERT_FALSE(r.Run([&] {
    door::WriteLog(r.door, "User dropped carrier!");
    door::WriteLog(r.door, "JOHN DOE Exited Door.");
  }));
  const sim::Screen& screen = r.machine.LocalScreen();
  EXPECT_EQ(screen.Row(25), "Cannot write the log TALKDOO1.LOG: Is a directory") << screen.Dump();
  for (int row = 1; row < 25; ++row) EXPECT_EQ(screen.Row(row), "") << row;
  int cursorRow = 0, cursorCol = 0;
  r.door.machine.screen.GetCursor(cursorRow, cursorCol);
  EXPECT_EQ(cursorRow * 100 + cursorCol, 507) << "the chat's cursor is kept";
}

// The first records are written before the banner clears the local screen:
// the notice waits for the banner and is shown under it, with time to read it;
// a run that ends before its screen is set up shows it as it leaves.
TEST(Log, NoticeFoundBeforeTheBannerIsShownUnderIt) {
  for (const bool reachesBanner : {true, false}) {
    SCOPED_TRACE(reachesBanner ? "banner" : "refused start");
    Rig r;
    r.Local();
    r.door.session.NodeNumber = "1";
    r.door.session.Graphics = 1;
    std::filesystem::create_directories(r.machine.directory() + "/TALKDOO1.LOG");
    const bool ended = r.Run([&] {
      door::WriteLog(r.door, "TALKDOOR .114 Firing up!");
      EXPECT_EQ(r.machine.LocalBytes(), "");
      if (!reachesBanner) door::EndRun(r.door, door::Ending());
      door::CommInit(r.door);
    });
    EXPECT_EQ(ended, !reachesBanner);
    const std::string notice = "Cannot write the log TALKDOO1.LOG: Is a directory";
    const std::string local = r.machine.LocalBytes();
    EXPECT_EQ(local.find(notice), local.rfind(notice)) << "shown once";
    if (reachesBanner) {
      EXPECT_EQ(r.machine.LocalScreen().Row(8), notice) << r.machine.LocalScreen().Dump();
      EXPECT_EQ(r.machine.LocalScreen().Row(2).find("TALKDOOR Version"), 3u);
      EXPECT_NEAR(r.machine.Now(), 3, 0.05);
    } else {
      EXPECT_NE(local.find(notice), std::string::npos);
    }
  }
}

// Doors on the same node stopping at once: several processes append to one
// log together, one of them also finishing a partial tail. Every record
// lands whole, none is written over.
TEST(Log, DoorsWritingAtOnceEachLandWholeRecords) {
  constexpr int kDoors = 8;
  constexpr int kRecords = 40;
  char tmpl[] = "/tmp/talkdoor-log-race-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string shared = std::string(tmpl) + "/TALKDOO1.LOG";
  { std::ofstream(shared, std::ios::binary) << Record("ONE") << "sysop note"; }
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> doors;
  for (int d = 0; d < kDoors; ++d) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      Rig r;
      r.door.session.NodeNumber = "1";
      // The door's own link to the shared log: followed.
      std::filesystem::create_symlink(shared, r.machine.directory() + "/TALKDOO1.LOG");
      char byte;
      if (::read(go[0], &byte, 1) != 0) ::_exit(2);  // all start when the pipe closes
      for (int i = 0; i < kRecords; ++i) {
        door::WriteLog(r.door, "DOOR " + std::to_string(d) + " RECORD " + std::to_string(i));
      }
      ::_exit(r.door.logTroubleShown ? 3 : 0);
    }
    doors.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (const pid_t pid : doors) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::ifstream in(shared, std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove_all(tmpl);
  ASSERT_EQ(log.size(), 80u * (2 + kDoors * kRecords));
  EXPECT_EQ(log.substr(80, 80), "sysop note" + std::string(68, ' ') + "\r\n");
  std::set<std::string> seen;
  for (std::size_t at = 160; at < log.size(); at += 80) {
    const std::string record = log.substr(at, 80);
    ASSERT_EQ(record.substr(78), "\r\n") << at;
    seen.insert(record.substr(0, record.find_last_not_of(' ', 77) + 1));
  }
  for (int d = 0; d < kDoors; ++d) {
    for (int i = 0; i < kRecords; ++i) {
      EXPECT_TRUE(seen.count("DOOR " + std::to_string(d) + " RECORD " + std::to_string(i)))
          << d << " " << i;
    }
  }
}

}  // namespace
