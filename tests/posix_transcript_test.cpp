// The transcript file of the real machine: UTF-8 lines, controls never raw,
// appended to a private file, a planted link refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "platform/posix/transcript.h"

namespace {

// Binary mode keeps the bytes as they are on disk for an exact comparison. A file that cannot be
// opened reads as an empty string, the same as an empty file.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The directory goes with the object, so it is also removed when a failed ASSERT or a skip leaves
// the test early.
struct TempDir {
  TempDir() {
    // mkdtemp writes the name it chose over the six X's, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/talkdoor-transcript-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error code given, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// One input byte can become two or three: \x81 turns into \xC3\xBC and \xC9 into \xE2\x95\x94. The
// second input needs the s suffix, because a plain C string would end at its \x00, which is
// expected back as a blank.
TEST(PosixTranscript, LinesAreUtf8WithEveryByteShownAsTheScreenShowsIt) {
  EXPECT_EQ(posix::Cp437AsUtf8("gr\x81\xE1 \xC9\xCD\xBB"),
            "gr\xC3\xBC\xC3\x9F \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
  // ESC, BEL, NUL, CR and DEL are glyphs, never the controls themselves.
  EXPECT_EQ(posix::Cp437AsUtf8("\x1b[2J\x07\x00\r\x7f"s),
            "\xE2\x86\x90[2J\xE2\x80\xA2 \xE2\x99\xAA\xE2\x8C\x82");
}

TEST(PosixTranscript, AppendsToAPrivateFileAndRefusesAPlantedLink) {
  TempDir dir;
  const std::string file = dir.path + "/chat.txt";
  {
    // The unnamed stream closes at the end of this statement, so the earlier text is in the file
    // before the transcript appends to it.
    std::ofstream(file) << "earlier chat\n";
    ::chmod(file.c_str(), 0600);
    posix::Transcript transcript(file);
    std::string error;
    ASSERT_TRUE(transcript.ChatLine("10:00:00", "JANE SYSOP", "hi", error)) << error;
    ASSERT_TRUE(transcript.ChatEnded("10:00:05", "carrier lost", error)) << error;
  }
  EXPECT_EQ(Read(file),
            "earlier chat\n10:00:00 JANE SYSOP: hi\n10:00:05 chat ended: carrier lost\n");

  const std::string fresh = dir.path + "/new.txt";
  {
    posix::Transcript transcript(fresh);
    std::string error;
    ASSERT_TRUE(
        transcript.ChatStarted("12-23-2026", "10:00:00", "1", "GUEST CALLER", "JANE SYSOP", error));
  }
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask leaves only the permission bits, since st_mode also holds the file type. The file did
  // not exist before, so this mode comes from the transcript.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(fresh),
            "12-23-2026 10:00:00 chat on node 1: caller GUEST CALLER, sysop JANE SYSOP\n");

  // A link another user planted is not followed. Only root can give a link
  // another owner.
  if (::geteuid() != 0) GTEST_SKIP() << "a planted link needs root to plant";
  const std::string target = dir.path + "/victim";
  std::ofstream(target) << "keep";
  const std::string link = dir.path + "/link.txt";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // lchown changes the link itself and not its target, and a group of -1 leaves the group as it
  // is.
  ASSERT_EQ(::lchown(link.c_str(), 64998, static_cast<gid_t>(-1)), 0);
  posix::Transcript planted(link);
  std::string error;
  EXPECT_FALSE(planted.ChatLine("10:00:00", "JANE SYSOP", "hi", error));
  EXPECT_EQ(error, link + ": a link owned by uid 64998 is not followed");
  EXPECT_EQ(Read(target), "keep");
}

// What sits at the path may be another user's doing: a FIFO nobody reads
// (which once held the door in open(2) for good), a file every user may read
// or one another user owns. Each is refused at once with the reason, and
// nothing of the chat goes into it.
TEST(PosixTranscript, AFifoOrAFileOthersCouldReadIsRefusedAtOnce) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string reason;
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Case> cases = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
       "is not a regular file"},
      {"0666",
       [](const std::string& path) {
         std::ofstream(path) << "";
         ::chmod(path.c_str(), 0666);
       },
       "is writable by every user"},
      {"0644",
       [](const std::string& path) {
         std::ofstream(path) << "";
         ::chmod(path.c_str(), 0644);
       },
       "is readable by every user"},
      {"planted",
       [root](const std::string& path) {
         std::ofstream(path) << "";
         ::chmod(path.c_str(), 0600);
         if (root) {
           ASSERT_EQ(::chown(path.c_str(), 64998, 64998), 0);
         }
       },
       root ? "is owned by uid 64998, neither this user nor root" : ""},
  };
  for (const Case& c : cases) {
    if (c.reason.empty()) continue;
    SCOPED_TRACE(c.name);
    const std::string path = dir.path + "/" + c.name;
    c.plant(path);
    const auto start = std::chrono::steady_clock::now();
    posix::Transcript transcript(path);
    std::string error;
    EXPECT_FALSE(transcript.ChatLine("10:00:00", "GUEST CALLER", "my password is hunter2", error));
    EXPECT_EQ(error, path + ": " + c.reason);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    if (std::string(c.name) != "fifo") {
      EXPECT_EQ(Read(path), "");
    }
  }
}

// A caller typing without end: the chat's lines stop at the bound, the file
// says so once (and the sysop is told once), and how the chat ended still
// follows. The next chat has the whole bound again.
TEST(PosixTranscript, AChatsLinesStopAtTheBoundAndTheFileSaysSo) {
  TempDir dir;
  const std::string file = dir.path + "/chat.txt";
  posix::Transcript transcript(file, 2048);
  std::string error;
  ASSERT_TRUE(transcript.ChatStarted("12-23-2026", "10:00:00", "1", "GUEST", "JANE", error));
  int refused = 0;
  for (int i = 0; i < 1000; ++i) {
    error.clear();
    if (!transcript.ChatLine("10:00:01", "GUEST CALLER", "a", error)) {
      ++refused;
      EXPECT_EQ(error, file +
                           ": the chat reached the transcript's bound of 2 KB "
                           "(--transcript-limit); the rest of it is not kept");
    }
  }
  EXPECT_EQ(refused, 1) << "told once";
  // Without a transcript the chat reaches no bound and nothing is told.
  posix::Transcript none("", 2048);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(none.ChatLine("10:00:01", "GUEST CALLER", "a", error)) << error;
  }
  ASSERT_TRUE(transcript.ChatEnded("10:00:02", "carrier lost", error));
  const std::string text = Read(file);
  const std::string head = "12-23-2026 10:00:00 chat on node 1: caller GUEST, sysop JANE\n";
  const std::string stop = "10:00:01 transcript stopped: this chat reached its 2 KB\n";
  const std::string end = "10:00:02 chat ended: carrier lost\n";
  EXPECT_LE(text.size(), head.size() + 2048 + stop.size() + end.size());
  EXPECT_GT(text.size(), head.size() + 2048 - 30);
  EXPECT_EQ(text.rfind(stop + end), text.size() - stop.size() - end.size());
  EXPECT_EQ(text.find(stop), text.rfind(stop));

  ASSERT_TRUE(transcript.ChatStarted("12-23-2026", "11:00:00", "1", "GUEST", "JANE", error));
  EXPECT_TRUE(transcript.ChatLine("11:00:01", "GUEST CALLER", "back again", error)) << error;
  EXPECT_NE(Read(file).find("11:00:01 GUEST CALLER: back again\n"), std::string::npos);
}

// A disk that fills in the middle of a line: the part written is taken back,
// so the file ends in a whole line. The file size limit (RLIMIT_FSIZE) cuts
// a write short the way a full file system does (the end-to-end table runs
// the same on a full tmpfs).
TEST(PosixTranscript, ALineTheDiskCannotTakeWholeIsTakenBack) {
  TempDir dir;
  const std::string file = dir.path + "/chat.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    posix::Transcript transcript(file, 0);
    std::string error;
    int written = 0;
    while (written < 100 && transcript.ChatLine("10:00:01", "GUEST CALLER", "0123456789", error)) {
      ++written;
    }
    ::_exit(error.find("File too large") != std::string::npos ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "10: no limit set; 11: no failure seen";
  const std::string text = Read(file);
  const std::string line = "10:00:01 GUEST CALLER: 0123456789\n";
  EXPECT_EQ(text, line + line) << "100 bytes hold two whole lines and a part of the third";
}

}  // namespace
