// Opening files with links planted by others: a link is followed only when
// its owner is the opening user or root, and a new file is the opener's own.
#include "platform/safe_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Users that exist nowhere: only their numbers matter to the rule.
constexpr uid_t kOther = 64998;
constexpr uid_t kOpener = 64999;

// A fresh directory under /tmp serves one test and is removed after it. Write, Read and Link take
// names inside that directory, while Open takes a full path, so callers wrap its argument in At.
// SetUp leaves one file behind, "secret", readable by its owner alone, for links to point at.
class SafeOpen : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/talkdoor-safe-open-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // mkdtemp creates the directory with mode 0700. The chmod that follows lets a process running
    // as kOpener reach the files inside.
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0777);
    Write("secret", "hash line\n");
    ::chmod(At("secret").c_str(), 0600);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    // The unnamed stream is destroyed at the end of the statement, so the text is on file before a
    // chmod or an open comes next.
    std::ofstream(At(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A link `name` -> `target`, owned by `owner` (-1: whoever runs the test).
  void Link(const std::string& target, const std::string& name, long owner = -1) const {
    // The target text is stored as given. A relative one is resolved from the link's own
    // directory, and it need not exist, which is how dangling links and loops are made.
    ASSERT_EQ(::symlink(target.c_str(), At(name).c_str()), 0) << name;
    if (owner >= 0) {
      // lchown changes the link itself, where chown would change the file behind it. A group of -1
      // leaves the group as it is.
      ASSERT_EQ(::lchown(At(name).c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(-1)), 0);
    }
  }
  // Opens as OpenSafely does; the read or created text, or "refused: reason".
  static std::string Open(const std::string& path, int flags) {
    std::string error;
    const int fd = platform::OpenSafely(path, flags, 0644, error);
    // errno has to survive OpenSafely: EACCES marks a refusal by the ownership rule, and other
    // values give "failed: " with the error text.
    if (fd < 0) return (errno == EACCES ? "refused: " : "failed: ") + error;
    std::string text;
    char buffer[256];
    ssize_t n;
    // A write-only descriptor cannot be read, so the loop is skipped for it. Otherwise it runs to
    // end of file or to a read error.
    while ((flags & O_ACCMODE) != O_WRONLY && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    // Reading has moved the offset to the end, so the marker lands after the old text. The result
    // holds only what was there before it.
    if (flags & O_CREAT) {
      [[maybe_unused]] const ssize_t w = ::write(fd, "appended\n", 9);
    }
    ::close(fd);
    return "opened: " + text;
  }

  std::string dir_;
};

TEST_F(SafeOpen, TheOpenersOwnLinksAreFollowed) {
  fs::create_directories(At("real/logs"));
  Write("real/logs/NODE.LOG", "old\n");
  Link("real/logs/NODE.LOG", "direct");
  Link("direct", "chain");
  Link("real", "dirlink");
  Link(At("real/logs"), "absolute");
  // A link to itself has no end, so the lookup must give up with an error instead of going round.
  Link("loop", "loop");

  struct Case {
    const char* path;
    int flags;
    std::string expected;
  } cases[] = {
      {"real/logs/NODE.LOG", O_RDONLY, "opened: old\n"},
      {"direct", O_RDONLY, "opened: old\n"},
      {"chain", O_RDONLY, "opened: old\n"},
      {"dirlink/logs/NODE.LOG", O_RDONLY, "opened: old\n"},
      {"absolute/NODE.LOG", O_RDONLY, "opened: old\n"},
      {"dirlink/../real/./logs/NODE.LOG", O_RDONLY, "opened: old\n"},
      {"loop", O_RDONLY, "failed: Too many levels of symbolic links"},
      {"missing", O_RDONLY, "failed: No such file or directory"},
      {"real/logs/NODE.LOG/x", O_RDONLY, "failed: Not a directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(Open(At(c.path), c.flags), c.expected) << c.path;
}

TEST_F(SafeOpen, CreatesAMissingFileAndKeepsAnExistingOne) {
  EXPECT_EQ(Open(At("NEW.LOG"), O_RDWR | O_CREAT), "opened: ");
  struct stat st {};
  ASSERT_EQ(::stat(At("NEW.LOG").c_str(), &st), 0);
  // Whatever the umask takes away is accepted, but no bit beyond 0644: a umask of 022 gives 0644
  // and 077 gives 0600, and both pass.
  EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);
  // The marker written by the first open comes back, which shows that O_CREAT did not truncate the
  // file.
  EXPECT_EQ(Open(At("NEW.LOG"), O_RDWR | O_CREAT), "opened: appended\n");
  // A dangling link of the opener's own makes its target, as a sysop who
  // points the log elsewhere expects.
  fs::create_directories(At("var"));
  Link(At("var/TALKDOO1.LOG"), "TALKDOO1.LOG");
  EXPECT_EQ(Open(At("TALKDOO1.LOG"), O_RDWR | O_CREAT), "opened: ");
  EXPECT_EQ(Read("var/TALKDOO1.LOG"), "appended\n");
  EXPECT_EQ(Open(At("NEW.LOG"), O_RDWR | O_CREAT | O_EXCL), "failed: File exists");
}

// Root opens here, so links of uid 0 count as its own and those of kOther do not. The expected
// messages spell out 64998 and must change together with kOther.
TEST_F(SafeOpen, ALinkOfAnotherUserIsRefusedEvenToRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  fs::create_directories(At("logs"));
  Link("secret", "DORINFO1.DEF", kOther);
  Link(At("victim.sh"), "TALKDOO1.LOG", kOther);  // dangling: would be created
  Link("logs", "dirlink", kOther);
  Link("secret", "rootlink", 0);
  // This link is root's, but its target runs through kOther's "dirlink". The rule must therefore
  // hold for links met while following another link.
  Link("dirlink/../secret", "viaother", 0);

  EXPECT_EQ(Open(At("DORINFO1.DEF"), O_RDONLY),
            "refused: a link owned by uid 64998 is not followed");
  EXPECT_EQ(Open(At("TALKDOO1.LOG"), O_RDWR | O_CREAT),
            "refused: a link owned by uid 64998 is not followed");
  // A refusal must come before anything is created, so the error text alone is not enough.
  EXPECT_FALSE(fs::exists(At("victim.sh")));
  EXPECT_EQ(Open(At("dirlink/NODE.LOG"), O_RDWR | O_CREAT),
            "refused: a link owned by uid 64998 is not followed");
  EXPECT_FALSE(fs::exists(At("logs/NODE.LOG")));
  EXPECT_EQ(Open(At("viaother"), O_RDONLY), "refused: a link owned by uid 64998 is not followed");
  EXPECT_EQ(Open(At("rootlink"), O_RDONLY), "opened: hash line\n");
  EXPECT_EQ(Read("secret"), "hash line\n");
}

TEST_F(SafeOpen, AnUnprivilegedOpenerFollowsItsOwnAndRootsLinksOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  // The child will not be root, so it needs a file that others may read; "secret" would fail on
  // its mode.
  Write("public", "text\n");
  ::chmod(At("public").c_str(), 0644);
  Link("public", "mine", kOpener);
  Link("public", "roots", 0);
  Link("public", "others", kOther);

  // Only the child gives up root. The parent keeps it and can still clean up the directory.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after the change of user the process may no longer change its
    // group.
    if (::setresgid(kOpener, kOpener, kOpener) != 0 ||
        ::setresuid(kOpener, kOpener, kOpener) != 0) {
      ::_exit(10);
    }
    // Expectations failing in the child would not reach the parent's results, so failures are
    // counted into the exit status: 0 to 3, apart from the 10 used above.
    int failures = 0;
    failures += Open(At("mine"), O_RDONLY) != "opened: text\n";
    failures += Open(At("roots"), O_RDONLY) != "opened: text\n";
    failures +=
        Open(At("others"), O_RDONLY) != "refused: a link owned by uid 64998 is not followed";
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only after a normal exit; a child killed by a signal is caught
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "cases failed (10: could not become uid " << kOpener << ")";
}

// What a file must be before the door uses it, by its kind: the table is of
// files another user (64998, in group 64998) may have planted or loosened,
// beside the door's own. The test runs as root, so the door's user and group
// are root's.
TEST_F(SafeOpen, EachKindOfFileIsUsedOnlyWhenNoOtherUserHadAHandInIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  using platform::FileKind;
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    FileKind kind;
    std::string expected;  // "" used, else the reason
  } cases[] = {
      {"own-0600", 0600, 0, 0, FileKind::kPrivate, ""},
      {"own-0644-log", 0644, 0, 0, FileKind::kWritten, ""},
      {"own-0644-transcript", 0644, 0, 0, FileKind::kPrivate, "is readable by every user"},
      {"own-0640-transcript", 0640, 0, 0, FileKind::kPrivate, ""},
      {"own-0640-other-group", 0640, 0, kOther, FileKind::kPrivate, "is readable by group 64998"},
      {"planted-0666", 0666, kOther, kOther, FileKind::kWritten,
       "is owned by uid 64998, neither this user nor root"},
      {"planted-0644-drop", 0644, kOther, kOther, FileKind::kReadOnly,
       "is owned by uid 64998, neither this user nor root"},
      {"own-0666", 0666, 0, 0, FileKind::kReadOnly, "is writable by every user"},
      {"own-0664-drop", 0664, 0, 0, FileKind::kReadOnly, ""},
      {"own-0664-drop-other-group", 0664, 0, kOther, FileKind::kReadOnly,
       "is writable by group 64998"},
      {"own-0664-log", 0664, 0, 0, FileKind::kWritten, "is writable by group 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, "text\n");
    ASSERT_EQ(::chown(At(c.name).c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(At(c.name).c_str(), c.mode), 0);
    std::string error;
    const int fd = platform::OpenChecked(At(c.name), O_RDONLY, 0, c.kind, error);
    EXPECT_EQ(fd < 0 ? error : "", c.expected);
    if (fd >= 0) ::close(fd);
  }

  // Not a file of its own: a FIFO (opened either way without waiting for a
  // peer), a directory, a second name of another file.
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  Write("named-twice", "text\n");
  ASSERT_EQ(::link(At("named-twice").c_str(), At("second-name").c_str()), 0);
  fs::create_directories(At("dir"));
  const std::pair<const char*, int> shapes[] = {{"fifo", O_RDONLY},
                                                {"fifo", O_WRONLY | O_APPEND | O_CREAT},
                                                {"dir", O_RDONLY},
                                                {"second-name", O_RDONLY}};
  const char* reasons[] = {"is not a regular file", "is not a regular file", "is a directory",
                           "has 2 names (hard links)"};
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    SCOPED_TRACE(shapes[i].first);
    std::string error;
    EXPECT_LT(platform::OpenChecked(At(shapes[i].first), shapes[i].second, 0600,
                                    FileKind::kReadOnly, error),
              0);
    EXPECT_EQ(error, reasons[i]);
  }

  // A new file is the opener's own, 0600 as asked, and used.
  std::string error;
  const int fd =
      platform::OpenChecked(At("NEW.LOG"), O_RDWR | O_CREAT, 0600, FileKind::kPrivate, error);
  EXPECT_GE(fd, 0) << error;
  if (fd >= 0) ::close(fd);
}

}  // namespace
