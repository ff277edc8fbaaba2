// The sysop's attach socket of a door without a terminal: its frames, the
// names that tie it to a node, and the server seen from a client socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/session/config.h"
#include "platform/posix/attach_client.h"
#include "platform/posix/attach_frames.h"
#include "platform/posix/attach_list.h"
#include "platform/posix/attach_server.h"
#include "platform/posix/clock.h"
#include "platform/posix/console_driver.h"
#include "platform/posix/machine.h"
#include "platform/posix/options.h"
#include "platform/posix/untrusted_peer.h"
#include "platform/sim/machine.h"
#include "tests/call_counts.h"
#include "tests/painted_console.h"

namespace {

using namespace posix;

TEST(AttachFrames, StatusSaysHowManyWatchAndAnOlderDoorsStatusStillReads) {
  attach::Status status;
  ASSERT_TRUE(attach::ParseStatus(
      attach::DescribeStatus({"1", "GUEST CALLER", "12-23-2026 16:25:01", true, 2}), status));
  EXPECT_EQ(status.caller, "GUEST CALLER");
  EXPECT_TRUE(status.attached);
  EXPECT_EQ(status.watching, 2);
  ASSERT_TRUE(attach::ParseStatus("2\tOTHER\t12-23-2026 16:25:03\t0", status));
  EXPECT_EQ(status.watching, 0);
  EXPECT_FALSE(attach::ParseStatus("2\tOTHER\t-\t0\tmany", status));

  posix::NodeListing listing;
  listing.node = "1";
  listing.answered = true;
  listing.status = {"1", "GUEST CALLER", "12-23-2026 16:25:01", true, 2};
  EXPECT_NE(posix::FormatListing({listing}).find(" attached, 2 watching\n"), std::string::npos)
      << posix::FormatListing({listing});
}

// Checks the attach path from its byte format up to a whole machine. Frames, socket names and
// terminal descriptions are tried as plain functions, then the client's filtering of what it
// shows, then a real server with client sockets in a temporary directory. Server and client share
// one thread there: the server works only while the clock idles, so a test sends, idles, and then
// reads without blocking. AttachServerTest holds the console, clock and frame reader that these
// steps share.
TEST(AttachFrames, FramesComeBackWholeHoweverTheStreamIsCut) {
  const std::string big(attach::kMaxPayload + 10, 'x');
  struct Case {
    char type;
    std::string payload;
  };
  // The edges of a payload: empty, holding a NUL and a 0xFF byte, and exactly at the limit. The
  // explicit length of 5 is needed because the NUL would otherwise end the string.
  const std::vector<Case> cases = {
      {attach::kDetach, ""},
      {attach::kKeys, std::string("\x1bOQ\0\xff", 5)},
      {attach::kOutput, std::string(attach::kMaxPayload, 'y')},
  };
  std::string stream;
  for (const Case& c : cases) stream += attach::Frame(c.type, c.payload);
  stream += attach::Frame(attach::kOutput, big);
  // A payload longer than a frame holds goes as two frames of its type.
  std::vector<Case> expected = cases;
  expected.push_back({attach::kOutput, big.substr(0, attach::kMaxPayload)});
  // The remaining 10 bytes, in a frame of the same type. The reader does not join the two again.
  expected.push_back({attach::kOutput, big.substr(attach::kMaxPayload)});

  // One byte at a time cuts at every possible place, 7000 leaves pieces that hold parts of frames,
  // and the full size delivers everything at once.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7000}, stream.size()}) {
    // New for each piece size, so no leftover bytes carry over.
    attach::FrameReader reader;
    std::vector<Case> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(std::string_view(stream).substr(at, piece));
      Case frame{};
      while (reader.Next(frame.type, frame.payload)) got.push_back(frame);
    }
    // Fatal, because the loop indexes expected by the positions in got.
    ASSERT_EQ(got.size(), expected.size()) << "pieces of " << piece;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, expected[i].type) << i;
      EXPECT_EQ(got[i].payload, expected[i].payload) << i;
    }
  }
}

TEST(AttachFrames, TheSocketIsNamedAfterTheNodeAsEachProgramReadsIt) {
  struct Case {
    std::string tail;
    bool wholeTail;
    std::string socket;
  };
  // With false the tail is read as a number: " 2 LOCAL" gives 2, "01" gives 1 and "x" gives 0.
  // With true the tail is kept as a name in upper case, so "b1" serves TALKDOOB1.SOCK.
  for (const Case& c : std::vector<Case>{{"1", false, "TALKDOO1.SOCK"},
                                         {" 2 LOCAL", false, "TALKDOO2.SOCK"},
                                         {"01", false, "TALKDOO1.SOCK"},
                                         {"12", false, "TALKDOO12.SOCK"},
                                         {"x", false, "TALKDOO0.SOCK"},
                                         {"3", true, "TALKDOO3.SOCK"},
                                         {"b1", true, "TALKDOOB1.SOCK"}}) {
    EXPECT_EQ(attach::SocketName(door::NodeNumberOf(c.tail, c.wholeTail)), c.socket) << c.tail;
  }
  std::string node;
  EXPECT_TRUE(attach::NodeOfSocketName("TALKDOO12.SOCK", node));
  EXPECT_EQ(node, "12");
  // Near misses: no node, another extension, lower case, and a prefix in front.
  for (const char* other : {"TALKDOO.SOCK", "TALKDOO1.LOG", "talkdoo1.sock", "XTALKDOO1.SOCK"}) {
    EXPECT_FALSE(attach::NodeOfSocketName(other, node)) << other;
  }
}

TEST(AttachFrames, TheTerminalDescriptionIsCappedAndItsTypeKeptClean) {
  int rows = 0, cols = 0;
  bool utf8 = false;
  std::string term;
  ASSERT_TRUE(attach::ParseTerminal(attach::DescribeTerminal(24, 132, true, "xterm-256color"), rows,
                                    cols, utf8, term));
  // Both sizes in one number: 24 * 1000 + 132.
  EXPECT_EQ(rows * 1000 + cols, 24132);
  EXPECT_TRUE(utf8);
  EXPECT_EQ(term, "xterm-256color");
  // A size beyond the limit is cut to 999 and does not fail the parse. A type with path or shell
  // characters is dropped to empty, and the rest of the description still counts.
  ASSERT_TRUE(attach::ParseTerminal("99999 5 0 ../../etc/x;rm", rows, cols, utf8, term));
  EXPECT_EQ(rows, 999);
  EXPECT_FALSE(utf8);
  EXPECT_EQ(term, "") << "not a terminal type: the door takes its default";
  // Zero rows, text without numbers and a size with only one number are refused outright.
  EXPECT_FALSE(attach::ParseTerminal("0 80 1 xterm", rows, cols, utf8, term));
  EXPECT_FALSE(attach::ParseTerminal("hello", rows, cols, utf8, term));
  EXPECT_FALSE(attach::ParseSize("25", rows, cols));
}

// The attach client shows the door's paint through a console driver of its
// own: the door's paint comes out the same; anything else only as cells.
std::string ShownBy(const std::vector<std::string>& received, bool utf8) {
  // One converter for all the pieces, so a character or sequence split between two of them can be
  // completed by the next. The screen is painted once, after the last piece.
  DoorScreenText text;
  door_test::PaintedConsole screen(utf8);
  for (const std::string& piece : received) screen.Write(text.Convert(piece));
  return screen.Render();
}

TEST(AttachClient, TheDoorsPaintIsShownAsTheDoorPaintedIt) {
  door_test::PaintedConsole door(true);
  door.Write("\x1b[1;33;44mHello \xCD\xB5\x01\x18\r\n\x1b[0;36mrow two\x1b[5;70H\x1b[41m  ");
  const std::string paint = door.Render();
  ASSERT_NE(paint.find("X"), std::string::npos) << "the door erases rows to their end";
  // Cut anywhere, even inside a character or the erase.
  std::vector<std::string> pieces;
  // Three-byte steps pay no regard to where a character or an escape sequence begins.
  for (std::size_t at = 0; at < paint.size(); at += 3) pieces.push_back(paint.substr(at, 3));
  // A second console with the same writes, because door has already painted: its painter would now
  // give only what changed since.
  door_test::PaintedConsole fresh(true);
  fresh.Write("\x1b[1;33;44mHello \xCD\xB5\x01\x18\r\n\x1b[0;36mrow two\x1b[5;70H\x1b[41m  ");
  EXPECT_EQ(sim::Escaped(ShownBy(pieces, true)), sim::Escaped(fresh.Render()));
  // Without UTF-8: the look-alikes, and nothing but ASCII.
  door_test::PaintedConsole ascii(false);
  ascii.Write("\x1b[1;33;44mHello \xCD\xB5\x01\x18\r\n\x1b[0;36mrow two\x1b[5;70H\x1b[41m  ");
  // The pieces are still the UTF-8 paint. Only the client's terminal differs, so the translation
  // to ASCII happens on its side.
  const std::string shown = ShownBy(pieces, false);
  EXPECT_EQ(sim::Escaped(shown), sim::Escaped(ascii.Render()));
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
  // the test.
  for (char ch : shown) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
}

// The client's console wraps and scrolls as the door's does: the door's
// paint must never write a character into its bottom-right cell, or the
// whole screen would stand a row too high. Bottom rows whose last cells
// differ from the rest, as a notice on the status line's row leaves them.
TEST(AttachClient, TheBottomRightCellNeverScrollsTheClientsScreen) {
  const std::string title = "\x1b[0;1;33mtitle\x1b[2;1Hchat";
  const std::vector<std::pair<const char*, std::string>> bottoms = {
      {"ANoticeColouredColumnsUpTo79", "\x1b[25;1H\x1b[44mstatus" + std::string(73, ' ')},
      {"ThreeBlanksAfterText", "\x1b[25;1H\x1b[44mstatus\x1b[25;77Hxx\x1b[0m "},
  };
  for (const auto& [name, bottom] : bottoms) {
    SCOPED_TRACE(name);
    door_test::PaintedConsole door(true);
    door.Write(title + bottom + "\x1b[2;5H");
    door_test::PaintedConsole fresh(true);
    fresh.Write(title + bottom + "\x1b[2;5H");
    EXPECT_EQ(sim::Escaped(ShownBy({door.Render()}, true)), sim::Escaped(fresh.Render()));
  }
}

TEST(AttachClient, WhatAStrangerSendsNeverDrivesTheTerminal) {
  // Title and clipboard strings, a position query, mode switches, a device string and the one-byte
  // CSI, both raw and as UTF-8. The arrow before "[2J" is the code page 437 picture of byte 0x1B,
  // so turning it back into that byte would create an escape sequence. Literals are split where
  // the next letter would be read as another hex digit. The plain word at the end shows that
  // normal text still gets through afterwards.
  const std::string shown =
      ShownBy({"\x1b]0;owned\x07", "\x1b]52;c;c2VjcmV0\x1b\\", "\x1b[6n", "\x1b[?1000h\x1b[?1049h",
               "\xc2\x9b"
               "2J",
               "\x9b"
               "c",
               "\x1bP$q\x1b\\", "\xe2\x86\x90[2J", "text"},
              true);
  EXPECT_NE(shown.find("text"), std::string::npos);
  for (const char* sequence : {"\x1b]", "\x1bP", "6n", "\x1b[?", "c2VjcmV0"}) {
    EXPECT_EQ(shown.find(sequence), std::string::npos)
        << sim::Escaped(sequence) << " in " << sim::Escaped(shown);
  }
  // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F. From 0xA0 on, the same lead byte
  // makes printable characters.
  for (std::size_t at = 0; at + 1 < shown.size(); ++at) {
    EXPECT_FALSE(shown[at] == '\xc2' && static_cast<unsigned char>(shown[at + 1]) < 0xA0)
        << "a C1 control at " << at;
  }
}

TEST(AttachClient, ARefusalIsShownWithItsControlsEscaped) {
  // ASCII controls turn into caret form, so 0x07 becomes ^G and 0x7F becomes ^?. C1 controls and
  // bytes that are not valid UTF-8, such as the cut-off 0xC3 at the end, become hex escapes. Whole
  // printable characters pass unchanged. The length 8 counts the NUL inside the last text.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain words", "plain words"},
      {"\x1b]0;x\x07", "^[]0;x^G"},
      {"caf\xc3\xa9 \xe2\x95\x90", "caf\xc3\xa9 \xe2\x95\x90"},
      {"\xc2\x9b"
       "2J \xc2\x9d"
       "0;t\xc2\x9c",
       "\\x9B2J \\x9D0;t\\x9C"},
      {"\x9b"
       "6n \xff\xc3",
       "\\x9B6n \\xFF\\xC3"},
      {std::string("nul\0del\x7f", 8), "nul^@del^?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EscapedForTerminal(c.text), c.shown) << sim::Escaped(c.text);
}

// The server in a directory of its own, and client sockets that talk to it
// as `talkdoor --attach` does.
class AttachServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp fills in the X characters in place.
    char tmpl[] = "/tmp/talkdoor-attach-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    // The socket names are relative, so the server and the clients meet in the current directory.
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    for (int fd : clients_) ::close(fd);
    // Goes back before deleting, so the process is not left in a directory that no longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  // Gives -1 when nobody listens. A connected descriptor is kept in clients_ and closed by
  // TearDown, so tests must not close it themselves.
  int Connect(const std::string& name = "TALKDOO1.SOCK") {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies one byte less than the field holds. The structure was zeroed, so a terminator always
    // remains.
    std::strncpy(addr.sun_path, name.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    clients_.push_back(fd);
    return fd;
  }
  // Returns void because a fatal assertion requires it; a failure leaves Send but not the calling
  // test. MSG_NOSIGNAL turns a write to a closed peer into an error, where a SIGPIPE would kill
  // the whole test program.
  static void Send(int fd, char type, const std::string& payload) {
    const std::string frame = attach::Frame(type, payload);
    ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
  }
  // Lets the server run a few idle passes, then takes what reached `fd`:
  // the frames, and whether the server has closed it.
  struct Heard {
    std::vector<std::pair<char, std::string>> frames;
    bool closed = false;
    // Joins only the screen output and skips the other frame types.
    std::string Output() const {
      std::string out;
      for (const auto& [type, payload] : frames) {
        if (type == attach::kOutput) out += payload;
      }
      return out;
    }
  };
  Heard Serve(int fd, int passes = 5) {
    Heard heard;
    for (int i = 0; i < passes; ++i) {
      // The server takes its turn inside Idle, once it has been added to the clock as a source.
      clock_.Idle(clock_.Elapsed() + 0.01);
      char buf[65536];
      for (;;) {
        // Must not block: the server runs on this same thread and could not send anything while
        // recv waits.
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          reader_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
          continue;
        }
        // Zero means that the server closed the connection. EAGAIN only means nothing has arrived
        // yet, and any other error counts as closed.
        if (n == 0 || (n < 0 && errno != EAGAIN)) heard.closed = true;
        break;
      }
    }
    char type = 0;
    std::string payload;
    while (reader_.Next(type, payload)) heard.frames.emplace_back(type, payload);
    // Starts clean for the next call, which may listen to another client. An unfinished frame from
    // this one would garble that stream.
    reader_ = attach::FrameReader();
    return heard;
  }

  std::string dir_;
  std::filesystem::path old_;
  std::vector<int> clients_;
  SystemClock clock_;
  ConsoleDriver console_;
  attach::FrameReader reader_;
};

TEST_F(AttachServerTest, ASysopGetsTheScreenAsItStandsTypesAndLeaves) {
  console_.Write(std::string("\x1b[3;5Hbefore anyone came"));
  AttachServer server(console_, "1");
  clock_.AddSource(server);
  ASSERT_TRUE(server.Listening()) << server.problem();
  struct stat st {};
  ASSERT_EQ(::lstat("TALKDOO1.SOCK", &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(server.path(), std::filesystem::current_path().string() + "/TALKDOO1.SOCK");
  EXPECT_EQ(server.ReadKey(), "") << "nobody attached, no key";

  const int sysop = Connect();
  ASSERT_GE(sysop, 0);
  Send(sysop, attach::kHello, attach::DescribeTerminal(25, 80, true, "xterm"));
  Heard heard = Serve(sysop);
  ASSERT_FALSE(heard.frames.empty());
  EXPECT_EQ(heard.frames[0].first, attach::kAccepted);
  EXPECT_EQ(heard.frames[0].second, "node 1");
  EXPECT_TRUE(server.Attached());
  // The whole screen from a clean terminal, then the cursor where it stands.
  const std::string screen = heard.Output();
  EXPECT_EQ(screen.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << sim::Escaped(screen);
  EXPECT_NE(screen.find("before anyone came"), std::string::npos) << sim::Escaped(screen);

  console_.Write(std::string("!"));
  EXPECT_EQ(sim::Escaped(Serve(sysop).Output()), sim::Escaped("!")) << "then only what changes";

  // Another sysop watches: the screen as it stands, and keys that type
  // nothing; the first types on.
  const int second = Connect();
  ASSERT_GE(second, 0);
  Send(second, attach::kHello, attach::DescribeTerminal(25, 80, true, "xterm"));
  Heard watching = Serve(second);
  ASSERT_FALSE(watching.frames.empty());
  EXPECT_EQ(watching.frames[0].first, attach::kAccepted);
  EXPECT_NE(watching.Output().find("before anyone came!"), std::string::npos);
  EXPECT_NE(watching.Output().find("Watching node 1"), std::string::npos) << "told so";
  EXPECT_FALSE(watching.closed);
  EXPECT_TRUE(server.Attached());
  EXPECT_EQ(server.Watching(), 1);
  EXPECT_NE(Serve(sysop).Output().find(" A sysop is watching: 1 watching. "), std::string::npos)
      << "the typing sysop hears of it";
  Send(second, attach::kKeys, "zz");
  Serve(second, 1);
  EXPECT_EQ(server.ReadKey(), "") << "a watcher types nothing";
  console_.Write(std::string("?"));
  EXPECT_NE(Serve(second).Output().find("?"), std::string::npos) << "and sees what changes";
  ::shutdown(second, SHUT_RDWR);
  const std::string told = Serve(sysop).Output();
  EXPECT_EQ(server.Watching(), 0);
  EXPECT_NE(told.find(" A watcher has left: 0 watching. "), std::string::npos);

  // Keys are decoded as the sysop's terminal sends them; a lone ESC in time.
  Send(sysop, attach::kKeys, "a\x1bOQ\x7f");
  Serve(sysop, 1);
  EXPECT_EQ(server.ReadKey(), "a");
  EXPECT_EQ(server.ReadKey(), std::string("\0<", 2)) << "F2";
  EXPECT_EQ(server.ReadKey(), "\b");
  Send(sysop, attach::kKeys, "\x1b");
  Serve(sysop, 1);
  EXPECT_EQ(server.ReadKey(), "");
  ::usleep(60 * 1000);
  EXPECT_EQ(server.ReadKey(), "\x1b");

  // Leaving: the terminal is handed back below the cursor, then closed.
  Send(sysop, attach::kDetach, "");
  Heard left = Serve(sysop);
  EXPECT_EQ(sim::Escaped(left.Output()),
            sim::Escaped(posix::TerminalPainter(true).Leave(console_)));  // an 80 x 25 terminal
  EXPECT_TRUE(left.closed);
  EXPECT_FALSE(server.Attached());
  EXPECT_EQ(server.ReadKey(), "");

  // And back: the whole screen again, with what changed meanwhile.
  console_.Write(std::string(" meanwhile"));
  const int again = Connect();
  Send(again, attach::kHello, attach::DescribeTerminal(24, 80, true, "vt220"));
  const std::string back = Serve(again).Output();
  EXPECT_NE(back.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(back.find("meanwhile"), std::string::npos) << sim::Escaped(back);
}

TEST_F(AttachServerTest, ClosingDetachesAndAClientThatDoesNotGreetFirstIsRefused) {
  AttachServer server(console_, "7");
  clock_.AddSource(server);
  const int sysop = Connect("TALKDOO7.SOCK");
  Send(sysop, attach::kHello, attach::DescribeTerminal(25, 80, false, "linux"));
  Serve(sysop);
  ASSERT_TRUE(server.Attached());
  ::shutdown(sysop, SHUT_WR);
  // Only the sending half was shut, so the server sees the end of the stream while this side can
  // still read.
  Serve(sysop);
  EXPECT_FALSE(server.Attached()) << "a closed connection is a detach";

  const int stranger = Connect("TALKDOO7.SOCK");
  // Keys in place of the greeting. The refusal tells the sender which command to use for this
  // node, and the text is not queued as keystrokes.
  Send(stranger, attach::kKeys, "hello");
  Heard heard = Serve(stranger);
  ASSERT_EQ(heard.frames.size(), 1u);
  EXPECT_EQ(heard.frames[0].first, attach::kRefused);
  EXPECT_NE(heard.frames[0].second.find("talkdoor --attach 7"), std::string::npos);
  EXPECT_TRUE(heard.closed);
  EXPECT_EQ(server.ReadKey(), "") << "nothing it sent counts as a key";
}

// A connection that says nothing is let go once its time to greet is up:
// the wait wakes for that time (it does not sleep to its own deadline), and
// the place it held is free again for a sysop who greets.
TEST_F(AttachServerTest, ASilentConnectionIsLetGoWhenItsTimeToGreetIsUp) {
  AttachServer server(console_, "3");
  clock_.AddSource(server);
  const int silent = Connect("TALKDOO3.SOCK");
  ASSERT_GE(silent, 0);
  const double since = clock_.Elapsed();
  bool closed = false;
  int passes = 0;
  while (!closed && clock_.Elapsed() - since < 3 * AttachServer::kGreetingSeconds) {
    clock_.Idle(clock_.Elapsed() + 60);  // far past the greeting's time
    ++passes;
    char byte = 0;
    const ssize_t n = ::recv(silent, &byte, 1, MSG_DONTWAIT);
    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  const double took = clock_.Elapsed() - since;
  ASSERT_TRUE(closed) << "still open after " << took << " s";
  EXPECT_GE(took, AttachServer::kGreetingSeconds);
  EXPECT_LT(took, AttachServer::kGreetingSeconds + 1.5);
  EXPECT_LE(passes, 3) << "the wait woke for the greeting's time, not again and again";

  const int sysop = Connect("TALKDOO3.SOCK");
  Send(sysop, attach::kHello, attach::DescribeTerminal(25, 80, false, "linux"));
  Serve(sysop);
  EXPECT_TRUE(server.Attached());
}

// Connections crowding the socket near the descriptor limit leave the door
// descriptors for its own files (the log's record at the end of the chat):
// those past the margin are turned away as when the node is busy.
TEST_F(AttachServerTest, ConnectionsLeaveTheDoorDescriptorsForItsOwnFiles) {
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  // Above every descriptor open now (a test may inherit some, and the holes
  // between them are filled), the server's socket and 5 more.
  int highest = 2;
  for (int fd = 3; fd < 4096; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
  }
  std::vector<int> fillers;
  for (int fd = 3; fd < highest; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) fillers.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  }
  rlimit low = was;
  low.rlim_cur = static_cast<rlim_t>(highest + 7);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{was};

  AttachServer server(console_, "1");
  clock_.AddSource(server);
  ASSERT_TRUE(server.Listening()) << server.problem();
  // The crowd connects from a process of its own, whose descriptors are its
  // own; the door's end holds one for each connection it takes.
  const pid_t crowd = ::fork();
  ASSERT_GE(crowd, 0);
  if (crowd == 0) {
    ::setrlimit(RLIMIT_NOFILE, &was);
    for (int i = 0; i < 30; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, "TALKDOO1.SOCK", sizeof addr.sun_path - 1);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      ::usleep(5000);
    }
    ::pause();
    ::_exit(0);
  }
  const double since = clock_.Elapsed();
  while (clock_.Elapsed() - since < 0.5) clock_.Idle(clock_.Elapsed() + 0.01);

  std::vector<int> files;
  for (int i = 0; i < AttachServer::kDescriptorsKeptFree; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "only " << i << " descriptors left for the door's files";
    if (fd >= 0) files.push_back(fd);
  }
  for (const int fd : files) ::close(fd);
  ::kill(crowd, SIGKILL);
  ::waitpid(crowd, nullptr, 0);
  for (const int fd : fillers) ::close(fd);
}

// The sysop's keys are read until a read comes back short: a key typed
// costs the door one read, and no read that only hears there is no more.
TEST_F(AttachServerTest, ASysopsKeysCostOneReadUnlessTheyFillIt) {
  AttachServer server(console_, "1");
  clock_.AddSource(server);
  const int sysop = Connect();
  Send(sysop, attach::kHello, attach::DescribeTerminal(25, 80, true, "xterm"));
  Serve(sysop);
  ASSERT_TRUE(server.Attached());
  struct Case {
    std::size_t keys;
    long reads;
  } cases[] = {
      {1, 1},
      {4096 - 3, 2},  // the frame fills the read exactly: only the next says that was all
      {5000, 2},      // a paste: a full read, then the rest
  };
  for (const Case& c : cases) {
    Send(sysop, attach::kKeys, std::string(c.keys, 'k'));
    const door_test::CallCounter calls;
    if (!calls.Available()) GTEST_SKIP() << "no call counts here";
    clock_.Idle(clock_.Elapsed() + 1);
    EXPECT_EQ(calls.Reads(), c.reads) << c.keys << " keys";
    std::size_t got = 0;
    while (server.ReadKey() == "k") ++got;
    EXPECT_EQ(got, c.keys);
  }
  ::shutdown(sysop, SHUT_WR);
  Serve(sysop);
  EXPECT_FALSE(server.Attached()) << "the end of the connection is still heard";
}

// The attached sysop is one of the sysop side's viewers while attached: the
// machine's list paints it and reads its keys like any other, and loses it
// when the connection goes.
TEST_F(AttachServerTest, TheAttachedSysopIsAViewerOfTheListWhileAttached) {
  posix::Viewers viewers;
  AttachServer server(console_, "3", &viewers);
  clock_.AddSource(server);
  EXPECT_TRUE(viewers.Empty());
  const int sysop = Connect("TALKDOO3.SOCK");
  Send(sysop, attach::kHello, attach::DescribeTerminal(25, 80, true, "xterm"));
  Send(sysop, attach::kKeys, "q");
  Serve(sysop);
  ASSERT_FALSE(viewers.Empty());
  EXPECT_EQ(viewers.ReadKey(), "q");
  console_.Write(std::string("seen"));
  viewers.Paint(console_);
  viewers.Show();
  EXPECT_EQ(sim::Escaped(Serve(sysop, 1).Output()), sim::Escaped("seen"));
  ::shutdown(sysop, SHUT_WR);
  Serve(sysop);
  EXPECT_TRUE(viewers.Empty()) << "a closed connection leaves the list";
  EXPECT_EQ(viewers.ReadKey(), "");
}

// Whoever stops reading holds nothing up. The typing sysop is waited for; a
// watcher whose output has not moved for a few seconds is let go; one that
// reads, however slowly, stays.
TEST_F(AttachServerTest, AWatcherThatStopsReadingIsLetGoByTimeOneReadingSlowlyStays) {
  AttachServer server(console_, "1");
  clock_.AddSource(server);
  const int typist = Connect(), stopped = Connect(), slow = Connect();
  for (const int fd : {typist, stopped, slow}) {
    Send(fd, attach::kHello, attach::DescribeTerminal(25, 80, true, "xterm"));
    Serve(fd);
  }
  ASSERT_TRUE(server.Attached());
  ASSERT_EQ(server.Watching(), 2);
  auto drain = [](int fd) {
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    }
    return n == 0 ? "closed" : "open";
  };
  // A burst that fills every connection, then a quiet chat, a key now and
  // then; nobody reads but the slow one, once a second. The watchers' own
  // notices have their time meanwhile: the waits must not spin for them.
  const double start = clock_.Elapsed();
  double readAt = start;
  int pass = 0;
  for (; server.Watching() == 2 && clock_.Elapsed() - start < 30; ++pass) {
    if (pass < 100) {
      console_.Write("\x1b[H");
      for (int row = 1; row < 25; ++row) {
        console_.Write(std::string(80, static_cast<char>('a' + (pass + row) % 26)));
      }
    } else if (pass % 10 == 0) {
      console_.Write(std::string(1, static_cast<char>('a' + pass / 10 % 26)));
    }
    clock_.Idle(clock_.Elapsed() + 0.01);
    if (clock_.Elapsed() - readAt >= 1) {
      drain(slow);
      readAt = clock_.Elapsed();
    }
  }
  const double took = clock_.Elapsed() - start;
  EXPECT_LT(pass, took / 0.01 * 2) << "passes of a wait of 10 ms";
  EXPECT_EQ(server.Watching(), 1);
  EXPECT_GE(took, AttachedSysop::kStallSeconds) << "let go by time, not by what piled up";
  EXPECT_STREQ(drain(stopped), "closed");
  EXPECT_STREQ(drain(slow), "open");
  EXPECT_TRUE(server.Attached()) << "the typing sysop is waited for";
}

TEST_F(AttachServerTest, AStaleSocketIsReplacedALiveOneLeftAloneAndOursRemovedAtTheEnd) {
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "TALKDOO2.SOCK");
    // bind creates the file and closing the descriptor does not remove it, so the name stays
    // behind with no listener.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // what a killed door leaves
  }
  {
    // Listening here means the leftover socket was replaced, since bind fails on a name that
    // exists.
    AttachServer first(console_, "2");
    ASSERT_TRUE(first.Listening()) << first.problem();
    {
      // The inner block matters: second is destroyed before the connect below, which shows that a
      // server that failed to listen does not remove the socket of the one that did.
      AttachServer second(console_, "2");
      EXPECT_FALSE(second.Listening());
      EXPECT_NE(second.problem().find("another door serves node 2 here"), std::string::npos)
          << second.problem();
    }
    EXPECT_GE(Connect("TALKDOO2.SOCK"), 0) << "the live door's socket is still there";
  }
  // The server that owned the socket removes it when it is destroyed.
  EXPECT_FALSE(std::filesystem::exists("TALKDOO2.SOCK"));

  std::filesystem::create_directory("TALKDOO3.SOCK");
  { std::ofstream("TALKDOO4.SOCK") << "x"; }
  // The target does not exist, so following the link would find nothing. The link itself has to be
  // noticed.
  std::filesystem::create_symlink("/nonexistent/socket", "TALKDOO5.SOCK");
  for (const auto& [node, problem] : {std::pair{"3", "TALKDOO3.SOCK is in the way: a directory"},
                                      {"4", "TALKDOO4.SOCK is in the way: not a socket"},
                                      {"5", "TALKDOO5.SOCK is in the way: a symbolic link"}}) {
    AttachServer blocked(console_, node);
    EXPECT_FALSE(blocked.Listening());
    EXPECT_EQ(blocked.problem(), problem);
  }
  // The obstacle is still there after the blocked server has come and gone.
  EXPECT_TRUE(std::filesystem::is_symlink("TALKDOO5.SOCK"));
}

// Another user listening on the node's socket is named, and not taken for a
// door of ours.
TEST_F(AttachServerTest, ASocketOfAnotherUserIsNamedAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ::chmod(".", 0777);
  // The child reports through this pipe once it listens. Without it the server could start first
  // and take the name.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t squatter = ::fork();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {
    // The group goes first: once the user id is no longer root, the process may not change its
    // group. The child leaves through _exit in every branch, so it does not run the parent's test
    // cleanup.
    if (::setresgid(64998, 64998, 64998) != 0 || ::setresuid(64998, 64998, 64998) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "TALKDOO1.SOCK");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
      ::_exit(1);
    }
    [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own write end, so a child that fails makes this read return 0 and
  // the test does not hang.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the squatter could not listen";
  ::close(ready[0]);
  {
    // The block ends the server's life before the last check, so that check also covers its
    // destructor.
    AttachServer door(console_, "1");
    EXPECT_FALSE(door.Listening());
    EXPECT_EQ(door.problem(), "TALKDOO1.SOCK is served by uid 64998");
  }
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  EXPECT_TRUE(std::filesystem::exists("TALKDOO1.SOCK")) << "another user's socket stays";
}

// A machine without a terminal serves its local side on the socket of the
// node its command tail names, and takes its keys from there.
TEST_F(AttachServerTest, AMachineWithoutATerminalServesTheNodesSocket) {
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--com", "1=stdio", "b7"}, options, error));
  {
    Machine machine(options,
                    [](const std::string& tail) { return door::NodeNumberOf(tail, true); });
    EXPECT_TRUE(machine.attachServer().Listening()) << machine.attachServer().problem();
    EXPECT_TRUE(std::filesystem::exists("TALKDOOB7.SOCK"));
    platform::Platform& p = machine.platform();
    p.console.Write('x');
    const int sysop = Connect("TALKDOOB7.SOCK");
    ASSERT_GE(sysop, 0);
    Send(sysop, attach::kHello, attach::DescribeTerminal(25, 80, true, "xterm"));
    Send(sysop, attach::kKeys, "k");
    std::string key;
    for (int i = 0; i < 20 && key.empty(); ++i) {
      p.clock.Idle(p.clock.Elapsed() + 0.01);
      key = p.keyboard.ReadKey();
    }
    EXPECT_EQ(key, "k");
    for (int i = 0; i < 3; ++i) p.clock.Idle(p.clock.Elapsed() + 0.01);
    char buf[8192];
    const ssize_t n = ::recv(sysop, buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    attach::FrameReader reader;
    std::string seen;
    reader.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    char type = 0;
    std::string payload;
    while (reader.Next(type, payload)) {
      if (type == attach::kOutput) seen += payload;
    }
    EXPECT_NE(seen.find('x'), std::string::npos) << sim::Escaped(seen);
  }
  EXPECT_FALSE(std::filesystem::exists("TALKDOOB7.SOCK")) << "removed with the machine";
}

}  // namespace
