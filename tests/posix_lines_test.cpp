// The real machine's caller lines: a pty as a device, a socket left open by
// the BBS, the terminal settings, the telnet layer, the BBS's hang-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/com_port.h"
#include "platform/posix/charset_line.h"
#include "platform/posix/descriptor_line.h"
#include "platform/posix/lines.h"
#include "platform/posix/telnet_line.h"
#include "platform/sim/machine.h"
#include "tests/call_counts.h"

namespace {

using namespace std::string_literals;
using platform::Line;
using platform::LineSettings;

// Reads what has arrived on a descriptor within a short wait.
std::string ReadSome(int fd, int waitMs = 500) {
  std::string out;
  struct pollfd p = {fd, POLLIN, 0};
  // The first poll waits up to `waitMs`, but once something has come only 20 ms more are given to
  // the rest. A burst in several pieces is thus joined, and a quiet line costs a test the full
  // wait only when nothing arrives at all.
  while (::poll(&p, 1, out.empty() ? waitMs : 20) > 0) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A closed far end keeps the descriptor ready for poll, so end of file and errors must leave
    // the loop here, or it would spin.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Waits until the line has received `want` bytes or half a second passed.
std::string ReceiveFor(Line& line, std::size_t want) {
  std::string got;
  // Fifty rounds with 10 ms of sleep make the half second. The loop counts on Receive adding to
  // `got` rather than replacing it. The result can be longer than `want` if more was waiting,
  // which the callers' exact comparisons then show.
  for (int i = 0; i < 50 && got.size() < want; ++i) {
    line.Receive(got);
    if (got.size() < want) ::usleep(10000);
  }
  return got;
}

void WriteAll(int fd, const std::string& bytes) {
  // A short write counts as a failure too. ASSERT leaves only this helper, not the test that
  // called it, so the test runs on after a failed write.
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A pty pair: the line opens the slave by name, as the BBS would name it;
// the test's own slave descriptor is closed so the line's is the only one.
struct Pty {
  // -1 means closed. The destructor and CloseMaster share this rule.
  int master = -1;
  std::string path;
  Pty() {
    int slave = -1;
    char name[256];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
    // The pair lives on through its master, so the slave can be opened again by this name after
    // the descriptor here is closed.
    path = name;
    ::close(slave);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  // Closing the only master hangs up the slave, which is how the tests play a caller who drops the
  // line. Resetting to -1 keeps the destructor from closing the same number again, when it may
  // already belong to another file.
  void CloseMaster() {
    ::close(master);
    master = -1;
  }
  // On Linux the master answers with the settings of the slave side. The tests can so watch what a
  // line does to its terminal, even after the line is gone, without holding a slave open that
  // would hide a hang-up.
  struct termios Mode() const {
    struct termios t {};
    EXPECT_EQ(::tcgetattr(master, &t), 0);
    return t;
  }
  void SetMode(const struct termios& t) { EXPECT_EQ(::tcsetattr(master, TCSANOW, &t), 0); }
  void SetFlowControl(bool on) {
    struct termios t = Mode();
    const tcflag_t flow = IXON | IXOFF;
    // Only the two flow control bits change; the other input flags stay as the pty had them.
    t.c_iflag = on ? (t.c_iflag | flow) : (t.c_iflag & ~flow);
    SetMode(t);
  }
};

// A failure is recorded with the reason from OpenLine, but the null pointer is still returned, so
// each caller asserts on it before using the line.
std::unique_ptr<Line> Open(const std::string& where, bool telnet = false) {
  std::string error;
  auto line = posix::OpenLine(where, telnet, error);
  EXPECT_NE(line, nullptr) << error;
  return line;
}

TEST(PtyLine, CarriesBytesRawBothWaysWithoutModemLines) {
  Pty pty;
  pty.SetFlowControl(false);  // the BBS's choice, kept: XON and XOFF are then data
  auto line = Open(pty.path);
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->HasModemLines());
  // A pty has no carrier wire, so an open far end has to stand for carrier.
  EXPECT_TRUE(line->Inputs().dcd);
  EXPECT_GE(line->PollDescriptor(), 0);

  // No line discipline in the way: CR, LF, ^C, ^S and 8-bit bytes pass as they are.
  const std::string caller = "a\rb\nc\x03\x13\xCD\xFF";
  // With the usual terminal settings CR would arrive as LF and ^C would become a signal instead of
  // a byte. ^S is data only because flow control was switched off above.
  WriteAll(pty.master, caller);
  EXPECT_EQ(sim::Escaped(ReceiveFor(*line, caller.size())), sim::Escaped(caller));
  const std::string door = "\x1b[2;1H\xB3hi\r\n";
  EXPECT_EQ(line->Send(door), door.size());
  // Output processing would show here: with OPOST and ONLCR on, the closing CR LF would reach the
  // master as CR CR LF.
  EXPECT_EQ(sim::Escaped(ReadSome(pty.master)), sim::Escaped(door));
}

// A line that takes part of a send is full: the send ends there, with one
// write, and a send to a full line is one refused write.
TEST(PtyLine, ASendEndsWhereTheLineTookLessThanGiven) {
  Pty pty;
  auto line = Open(pty.path);
  ASSERT_NE(line, nullptr);
  const std::string block(1 << 20, 'x');  // more than a pty holds
  const door_test::CallCounter first;
  if (!first.Available()) GTEST_SKIP() << "no call counts here";
  const std::size_t taken = line->Send(block);
  EXPECT_EQ(first.Writes(), 1);
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, block.size());
  // The pty moves what it took on to the far end's side in its own time:
  // once that has settled, the line stays full.
  ::usleep(50000);
  for (int i = 0; i < 100 && line->Send(block) > 0; ++i) ::usleep(10000);
  const door_test::CallCounter full;
  const std::size_t none = line->Send(block);
  EXPECT_EQ(full.Writes(), 1);
  EXPECT_EQ(none, 0u);
  EXPECT_TRUE(line->Inputs().dcd) << "a full line is not a lost carrier";
}

TEST(PtyLine, CarrierFollowsTheFarEnd) {
  Pty pty;
  auto line = Open(pty.path);
  ASSERT_NE(line, nullptr);
  std::string got;
  // Nothing has been written yet, so this read must come back empty-handed at once and must not
  // take that for the end of the call.
  line->Receive(got);
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(line->Inputs().dcd) << "nothing waiting is not a lost carrier";

  pty.CloseMaster();
  // No Receive or Send comes between the hang-up and this question, so Inputs has to find out by
  // itself that the far end is gone.
  EXPECT_FALSE(line->Inputs().dcd);
  EXPECT_FALSE(line->Inputs().dsr);
  EXPECT_EQ(line->PollDescriptor(), -1) << "a dropped line is not polled (it would spin)";
  line->Receive(got);
  // All four bytes are reported as taken. A sender that offers the untaken rest again, as the COM
  // port does, would otherwise never get rid of it.
  EXPECT_EQ(line->Send("lost"), 4u) << "output to a dropped line goes nowhere";
}

TEST(PtyLine, DtrLowClosesTheLine) {
  Pty pty;
  auto line = Open(pty.path);
  ASSERT_NE(line, nullptr);
  line->SetOutputs(true, false);  // RTS alone changes nothing
  EXPECT_TRUE(line->Inputs().dcd);
  line->SetOutputs(false, true);
  EXPECT_FALSE(line->Inputs().dcd);
  EXPECT_EQ(line->PollDescriptor(), -1);
  // The far end sees the hang-up: no slave is open any more.
  char byte;
  // On Linux a master read fails with EIO once no slave is open. Pty closed its own slave in the
  // constructor, so this proves that the line really closed its descriptor and did not merely note
  // the hang-up.
  EXPECT_EQ(::read(pty.master, &byte, 1), -1);
  EXPECT_EQ(errno, EIO);
  line->SetOutputs(true, true);  // raising DTR again does not bring the call back
  EXPECT_FALSE(line->Inputs().dcd);
}

// A line only opened (as a FOSSIL's is) takes its input raw and keeps the
// BBS's speed, flow control and hang-up on close; the serial driver's
// settings replace them; either way the line is left exactly as found.
TEST(PtyLine, KeepsTheBbsSettingsUntilConfiguredAndPutsEverythingBack) {
  Pty pty;
  struct termios bbs = pty.Mode();
  ::cfsetspeed(&bbs, B19200);
  // These settings differ from what the serial driver wants: flow control and HUPCL on, CLOCAL
  // off. Each one that is wrongly kept or wrongly changed therefore shows in the checks below.
  bbs.c_iflag |= IXON | IXOFF;
  bbs.c_cflag |= CRTSCTS | HUPCL;
  bbs.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  pty.SetMode(bbs);
  // Read back rather than reusing `bbs`, since a terminal may not take over every bit it is given.
  // What counts is the state the line will actually find.
  const struct termios before = pty.Mode();
  // The later checks that ECHO goes off and HUPCL comes back would prove nothing if these were not
  // set to begin with.
  ASSERT_TRUE(before.c_lflag & ECHO);
  ASSERT_TRUE(before.c_cflag & HUPCL);
  const tcflag_t kept = CRTSCTS | HUPCL | CLOCAL;
  // Both passes use the same pty, so the second starts from what the first one put back.
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured ? "serial driver" : "opened only");
    {
      // The line lives only in this inner block; its destructor restores the settings, which are
      // compared after the closing brace.
      auto line = Open(pty.path);
      ASSERT_NE(line, nullptr);
      std::string error;
      if (configured) {
        ASSERT_TRUE(line->Configure({2400, 'N', 8, 1}, error)) << error;
      }
      const struct termios during = pty.Mode();
      EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
      EXPECT_FALSE(during.c_iflag & ICRNL);
      EXPECT_FALSE(during.c_oflag & OPOST);
      if (configured) {
        EXPECT_EQ(::cfgetospeed(&during), static_cast<speed_t>(B2400));
        EXPECT_FALSE(during.c_iflag & (IXON | IXOFF));
        // Of the three bits under the mask only CLOCAL may be left: hardware flow control and
        // hang-up on close are gone, and the modem wires are ignored.
        EXPECT_EQ(during.c_cflag & kept, static_cast<tcflag_t>(CLOCAL));
      } else {
        EXPECT_EQ(::cfgetospeed(&during), static_cast<speed_t>(B19200));
        EXPECT_EQ(during.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
        EXPECT_EQ(during.c_cflag & kept, before.c_cflag & kept);
      }
    }
    const struct termios after = pty.Mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag) << "HUPCL and the rest as the BBS set them";
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
  }
}

// A device whose caller has gone answers EIO to its settings: a lost
// carrier, not a port that cannot be opened.
TEST(PtyLine, ConfiguringAHungUpDeviceIsALostCarrier) {
  Pty pty;
  auto line = Open(pty.path);
  ASSERT_NE(line, nullptr);
  pty.CloseMaster();
  std::string error;
  // Success is expected here although nothing could be set. The loss is reported through the
  // carrier instead, where the door looks for a caller who has gone.
  EXPECT_TRUE(line->Configure({2400, 'N', 8, 1}, error)) << error;
  EXPECT_FALSE(line->Inputs().dcd);
}

TEST(PtyLine, AnInheritedTtyIsRawWhileInUseAndThenExactlyAsFound) {
  Pty pty;
  // O_NOCTTY keeps this pty from becoming the controlling terminal of the test process.
  const int slave = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const struct termios before = pty.Mode();
  {
    auto line = Open("fd:" + std::to_string(slave));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->HasModemLines());
    EXPECT_FALSE(pty.Mode().c_lflag & (ECHO | ICANON));
    WriteAll(pty.master, "x\r");
    // The CR has to come through as CR. With ICRNL still on it would be read as LF.
    EXPECT_EQ(sim::Escaped(ReceiveFor(*line, 2)), "x\\r");
  }
  const struct termios after = pty.Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag) << "the BBS's own HUPCL is its business";
  // O_NONBLOCK belongs to the open file, not to the line, so whoever else holds this descriptor
  // would find its reads returning early if the flag were left on.
  EXPECT_FALSE(::fcntl(slave, F_GETFL) & O_NONBLOCK);
  ::close(slave);
}

struct SettingsCase {
  LineSettings settings;
  speed_t speed;
  // The exact value expected under that mask, so a bit missing here must be clear in the result.
  tcflag_t framing;  // CSIZE, PARENB, PARODD, CMSPAR, CSTOPB as wanted
};

// Used twice: on a bare termios, where the framing is checked in full, and on a pty, where the
// speed is. Mark and space parity are odd and even parity with CMSPAR added, as the 9600 and 19200
// rows show.
const std::vector<SettingsCase> kSettings = {
    {{75, 'N', 8, 1}, B75, CS8},
    {{110, 'N', 8, 1}, B110, CS8},
    {{150, 'N', 8, 1}, B150, CS8},
    {{300, 'E', 7, 1}, B300, CS7 | PARENB},
    {{600, 'N', 8, 1}, B600, CS8},
    {{1200, 'O', 7, 2}, B1200, CS7 | PARENB | PARODD | CSTOPB},
    {{1800, 'N', 8, 1}, B1800, CS8},
    {{2400, 'N', 8, 1}, B2400, CS8},
    {{4800, 'N', 8, 1}, B4800, CS8},
    {{9600, 'M', 7, 1}, B9600, CS7 | PARENB | PARODD | CMSPAR},
    {{19200, 'S', 6, 2}, B19200, CS6 | PARENB | CMSPAR | CSTOPB},
    {{38400, 'N', 8, 1}, B38400, CS8},
    {{57600, 'N', 5, 1}, B57600, CS5},
    {{115200, 'N', 8, 2}, B115200, CS8 | CSTOPB},
};

std::string Describe(const LineSettings& s) {
  return std::to_string(s.speed) + "," + s.parity + "," + std::to_string(s.dataBits) + "," +
         std::to_string(s.stopBits);
}

TEST(LineSettings, BecomeARawTerminalMode) {
  for (const SettingsCase& c : kSettings) {
    SCOPED_TRACE(Describe(c.settings));
    struct termios t {};
    // Every framing bit starts out set, so one that is only added to and not cleared first is
    // caught. The 300 baud row, for example, must lose PARODD, CMSPAR and CSTOPB and go from CS8
    // to CS7.
    t.c_cflag = CS8 | HUPCL | CRTSCTS | PARENB | PARODD | CMSPAR | CSTOPB;  // whatever was there
    t.c_iflag = ICRNL | IXON | IXOFF | ISTRIP;
    t.c_lflag = ECHO | ICANON | ISIG;
    t.c_oflag = OPOST;
    std::string what;
    ASSERT_TRUE(posix::ApplySettings(c.settings, t, what)) << what;
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    // Compared for equality under the mask because CSIZE is a field of several bits, not a flag.
    // On Linux CS5 is zero, so the 57600 row expects no bits at all.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.framing);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_FALSE(t.c_cflag & (HUPCL | CRTSCTS));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
  }
}

TEST(PtyLine, ConfigureSetsTheSpeedARawModeAndNoHangUpOnClose) {
  Pty pty;
  auto line = Open(pty.path);
  ASSERT_NE(line, nullptr);
  // One line takes all the settings in turn, so each Configure has to replace what the previous
  // one left and not merely work on a fresh terminal.
  for (const SettingsCase& c : kSettings) {
    SCOPED_TRACE(Describe(c.settings));
    std::string error;
    ASSERT_TRUE(line->Configure(c.settings, error)) << error;
    const struct termios t = pty.Mode();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    // A pty keeps 8 bits without parity whatever it is told: it has no wire.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_cflag & (HUPCL | CRTSCTS));
    EXPECT_FALSE(t.c_iflag & (IXON | ICRNL));
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
    EXPECT_FALSE(t.c_oflag & OPOST);
  }
}

TEST(PtyLine, ConfigureRefusesWhatItCannotSet) {
  // Each case has a single bad value, paired with the words the error must contain. Speed 0 must
  // be refused although termios has a B0, because setting that asks for a hang-up.
  const std::vector<std::pair<LineSettings, std::string>> cases = {
      {{14400, 'N', 8, 1}, "speed 14400"}, {{0, 'N', 8, 1}, "speed 0"},
      {{2400, 'X', 8, 1}, "parity X"},     {{2400, 'N', 9, 1}, "9 data bits"},
      {{2400, 'N', 4, 1}, "4 data bits"},  {{2400, 'N', 8, 3}, "3 stop bits"},
  };
  Pty pty;
  auto line = Open(pty.path);
  ASSERT_NE(line, nullptr);
  std::string error;
  // A known good setting first, so that there is something to compare with after each refusal.
  ASSERT_TRUE(line->Configure({2400, 'N', 8, 1}, error)) << error;
  for (const auto& [settings, what] : cases) {
    // Without this, the text of the previous case could satisfy the searches below.
    error.clear();
    EXPECT_FALSE(line->Configure(settings, error)) << what;
    EXPECT_NE(error.find(what), std::string::npos) << error;
    EXPECT_NE(error.find(pty.path), std::string::npos) << error;
    const struct termios t = pty.Mode();
    EXPECT_EQ(cfgetospeed(&t), B2400) << "a refused setting leaves the line as it was";
  }
}

TEST(OpenLine, ReportsWhatCannotBeOpened) {
  // Errors are compared whole. The number 99999999999 does not fit in a 32-bit int and is reported
  // like a word that is no number, while 987 is well formed and fails only because no such
  // descriptor is open.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/nonexistent/ttyS9", "/nonexistent/ttyS9: No such file or directory"},
      {"/dev/null", "/dev/null: not a serial device or pty"},
      {"fd:x", "fd:x: not a descriptor number"},
      {"fd:", "fd:: not a descriptor number"},
      {"fd:99999999999", "fd:99999999999: not a descriptor number"},
      {"fd:987", "fd:987: not an open descriptor"},
  };
  for (const auto& [where, reason] : cases) {
    std::string error;
    EXPECT_EQ(posix::OpenLine(where, false, error), nullptr) << where;
    EXPECT_EQ(error, reason);
    error.clear();
    // The telnet layer must not be wrapped around a line that failed to open: the result is still
    // null and the reason the same.
    EXPECT_EQ(posix::OpenLine(where, true, error), nullptr) << where << " with telnet";
    EXPECT_EQ(error, reason);
  }
}

// A socketpair as the BBS leaves it: blocking, the door given one end.
struct SocketPair {
  // `door` stays open until the destructor, playing the BBS's own copy, while a test may close
  // `far` early and must then set it to -1.
  int door = -1, far = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) ADD_FAILURE() << "socketpair";
    door = fds[0];
    far = fds[1];
  }
  ~SocketPair() {
    ::close(door);
    if (far >= 0) ::close(far);
  }
  std::string Name() const { return "fd:" + std::to_string(door); }
};

TEST(SocketLine, CarriesBytesAndPutsTheFlagsBack) {
  SocketPair pair;
  const int before = ::fcntl(pair.door, F_GETFL);
  // Restoring the flags can be seen only if the socket is blocking to begin with.
  ASSERT_FALSE(before & O_NONBLOCK);
  {
    auto line = Open(pair.Name());
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->HasModemLines());
    // Asked through the test's own descriptor: the line works on the inherited one, whose flags
    // change while it is in use.
    EXPECT_TRUE(::fcntl(pair.door, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(line->PollDescriptor(), pair.door);
    std::string error;
    EXPECT_TRUE(line->Configure({14400, 'Q', 9, 3}, error)) << "a socket has no speed to set";

    std::string got;
    line->Receive(got);  // nothing waiting: returns at once
    EXPECT_TRUE(got.empty());
    WriteAll(pair.far, "hello\xFF");
    EXPECT_EQ(sim::Escaped(ReceiveFor(*line, 6)), "hello\\xFF");
    EXPECT_EQ(line->Send("\x1b[0mok"), 6u);
    EXPECT_EQ(sim::Escaped(ReadSome(pair.far)), "\\e[0mok");
    EXPECT_TRUE(line->Inputs().dcd);
  }
  EXPECT_EQ(::fcntl(pair.door, F_GETFL), before);
  // F_GETFD fails only on a closed descriptor, so this shows that destroying the line did not
  // close it.
  EXPECT_NE(::fcntl(pair.door, F_GETFD), -1) << "the BBS's descriptor stays open";
}

TEST(SocketLine, SendNeverBlocksOnAFullSocket) {
  SocketPair pair;
  auto line = Open(pair.Name());
  ASSERT_NE(line, nullptr);
  const std::string block(64 * 1024, 'x');
  std::size_t total = 0;
  // Starts at 1 just to enter the loop. A partly taken block does not end it; only a Send that
  // takes nothing does.
  std::size_t taken = 1;
  // The bound of 100 blocks of 64 KiB, about 6.5 million bytes, ends the test if the socket never
  // fills, and the check for 0 then fails.
  for (int i = 0; i < 100 && taken > 0; ++i) {
    taken = line->Send(block);
    total += taken;
  }
  EXPECT_EQ(taken, 0u) << "a far end that does not read fills the socket";
  EXPECT_GT(total, 0u);
  EXPECT_TRUE(line->Inputs().dcd) << "a full socket is not a lost carrier";
}

TEST(SocketLine, FarEndClosingIsALostCarrier) {
  // With the default action a SIGPIPE would end the whole test program, so the Send further down
  // cannot raise it unnoticed.
  std::signal(SIGPIPE, SIG_DFL);  // a write to the closed socket must not raise it
  SocketPair pair;
  auto line = Open(pair.Name());
  ASSERT_NE(line, nullptr);
  WriteAll(pair.far, "bye");
  ::close(pair.far);
  pair.far = -1;
  // Carrier is lost at once, even with the three bytes of "bye" still unread.
  EXPECT_FALSE(line->Inputs().dcd);
  EXPECT_EQ(line->PollDescriptor(), -1);
  EXPECT_EQ(line->Send("anyone?"), 7u);
}

TEST(SocketLine, EndOfFileIsALostCarrier) {
  SocketPair pair;
  auto line = Open(pair.Name());
  ASSERT_NE(line, nullptr);
  ::shutdown(pair.far, SHUT_WR);
  std::string got;
  // The far end has closed only its sending half, so the socket itself still stands. The end shows
  // as a read of zero bytes, which Receive has to tell apart from nothing waiting.
  line->Receive(got);
  EXPECT_FALSE(line->Inputs().dcd);
}

TEST(SocketLine, DtrLowShutsTheSocketDown) {
  SocketPair pair;
  auto line = Open(pair.Name());
  ASSERT_NE(line, nullptr);
  line->Send("last words");
  line->SetOutputs(false, false);
  EXPECT_FALSE(line->Inputs().dcd);
  // Hanging up does not throw away what was already sent.
  EXPECT_EQ(ReadSome(pair.far), "last words");
  char byte;
  // Closing a descriptor in the line would not be enough for this, since `pair.door` keeps the
  // socket open. It takes a shutdown of the connection itself.
  EXPECT_EQ(::read(pair.far, &byte, 1), 0) << "the far end sees the end of the call";
  // Even though the BBS still holds the descriptor.
  EXPECT_NE(::fcntl(pair.door, F_GETFD), -1);
}

// Whether DTR low reaches the caller: a device the door opened, the
// caller's own telnet socket; not a pipe or pty the BBS pumps, nor a socket
// the BBS has already taken telnet out of (its own pass-through).
TEST(OpenLine, SaysWhetherAHangUpReachesTheCaller) {
  Pty pty;
  SocketPair telnetSocket, passThrough;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  struct Case {
    std::string where;
    bool telnet;
    bool reaches;
  };
  const std::vector<Case> cases = {
      {pty.path, false, true},
      {telnetSocket.Name(), true, true},
      {passThrough.Name(), false, false},
      {"fd:" + std::to_string(pipeFds[0]), false, false},
  };
  for (const Case& c : cases) {
    auto line = Open(c.where, c.telnet);
    ASSERT_NE(line, nullptr) << c.where;
    EXPECT_EQ(line->CanHangUp(), c.reaches) << c.where;
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(SocketLine, TcpSocketSendsKeysAtOnceAndKeepsUrgentBytesInline) {
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  // The port was left at 0, so the system chose one at bind; getsockname fetches it for the
  // connect below.
  socklen_t len = sizeof addr;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // One thread can play both ends because the listen queue completes the connection before accept
  // is called.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const int caller = ::accept(server, nullptr, nullptr);
  ASSERT_GE(caller, 0);
  {
    auto line = Open("fd:" + std::to_string(caller));
    ASSERT_NE(line, nullptr);
    int nodelay = 0;
    // `len` still holds the size of an address and has to be set to the size of this option.
    len = sizeof nodelay;
    ::getsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_NE(nodelay, 0);
    EXPECT_EQ(line->Send("x"), 1u);
    EXPECT_EQ(ReadSome(client), "x");
    // A telnet client's "synch" sends its data mark as TCP urgent data: it
    // stays in the stream, after its IAC, where the telnet layer takes both.
    ASSERT_EQ(::send(client, "\xff", 1, 0), 1);
    // Unless the line asks for urgent data inline, the system takes this byte out of the stream,
    // and the read below would give only the IAC and "b".
    ASSERT_EQ(::send(client, "\xf2", 1, MSG_OOB), 1);
    ASSERT_EQ(::send(client, "b", 1, 0), 1);
    EXPECT_EQ(sim::Escaped(ReceiveFor(*line, 3)), sim::Escaped("\xff\xf2"
                                                               "b"));
  }
  ::close(caller);
  ::close(client);
  ::close(server);
}

// An EXPECT that fails in the child would not count in the parent, so the checks gather in `ok`
// and leave as the exit status. Descriptors 0, 1 and `pair.door` are copies of one open socket and
// share its flags. The inner block destroys the line before those flags are compared.
TEST(StdioLine, ReadsDescriptorZeroWritesOneAndPutsTheirFlagsBack) {
  // In a child process, whose standard input and output become a socket.
  EXPECT_EXIT(
      {
        SocketPair pair;
        ::dup2(pair.door, 0);
        ::dup2(pair.door, 1);
        const int before = ::fcntl(0, F_GETFL);
        bool ok = true;
        {
          std::string error;
          auto line = posix::OpenLine("stdio", false, error);
          ok = line && line->PollDescriptor() == 0 && (::fcntl(1, F_GETFL) & O_NONBLOCK);
          ::write(pair.far, "in", 2);
          ok = ok && line && ReceiveFor(*line, 2) == "in";
          ok = ok && line && line->Send("out") == 3 && ReadSome(pair.far) == "out";
        }
        ok = ok && ::fcntl(0, F_GETFL) == before && ::fcntl(1, F_GETFL) == before;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// One line is opened with the telnet layer and one without, so the hang-up also has to be seen
// through the wrapper. The result leaves the child as its exit status.
TEST(HangUpAllLines, EveryLineLosesItsCarrier) {
  // In a child process: the hang-up stays for the rest of the process.
  EXPECT_EXIT(
      {
        SocketPair pair;
        Pty pty;
        std::string error;
        auto socketLine = posix::OpenLine(pair.Name(), true, error);
        auto ptyLine = posix::OpenLine(pty.path, false, error);
        bool ok = socketLine && ptyLine && socketLine->Inputs().dcd && ptyLine->Inputs().dcd;
        posix::HangUpAllLines();
        ok = ok && !socketLine->Inputs().dcd && !ptyLine->Inputs().dcd;
        // A line opened again later (after a DOS shell) has no carrier either.
        auto reopened = posix::OpenLine(pair.Name(), false, error);
        ok = ok && reopened && !reopened->Inputs().dcd;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- the telnet layer -------------------------------------------------------

// A line in memory: what the telnet layer sends collects in `sent`, what the
// client sent waits in `incoming`, one chunk per Receive, so the tests decide
// how the bytes are split.
class MemoryLine : public Line {
 public:
  std::string sent;
  std::deque<std::string> incoming;
  // SIZE_MAX means no limit, and 0 plays a client that has stopped reading.
  std::size_t room = SIZE_MAX;  // bytes the line takes per Send
  bool dtr = true;

  bool Configure(const LineSettings&, std::string&) override { return true; }
  std::size_t Send(std::string_view bytes) override {
    const std::size_t n = std::min(room, bytes.size());
    sent += bytes.substr(0, n);
    return n;
  }
  void Receive(std::string& into) override {
    if (incoming.empty()) return;
    into += incoming.front();
    incoming.pop_front();
  }
  bool HasModemLines() override { return false; }
  platform::ModemInputs Inputs() override { return {dtr, dtr, dtr, false}; }
  void SetOutputs(bool dtrUp, bool) override { dtr = dtrUp; }
  int descriptor = -1;  // a line the machine's wait watches has one
  int PollDescriptor() override { return descriptor; }
};

constexpr char IAC = '\xFF', WILL = '\xFB', WONT = '\xFC', DO = '\xFD', DONT = '\xFE', SB = '\xFA',
               SE = '\xF0';
// ECHO_ has its underscore because termios.h defines ECHO as a macro.
constexpr char ECHO_ = 1, SGA = 3, BINARY = 0, NAWS = 31, TTYPE = 24, LINEMODE = 34;

std::string Cmd(char verb, char option) {
  // The braces make a string of exactly three chars, so the zero byte of BINARY is kept. Built
  // from a C string, it would end there.
  return {IAC, verb, option};
}

struct Telnet {
  // Points into the object that `line` owns, so it is valid only as long as `line` is. It is
  // fetched before the move because `inner` is null afterwards.
  MemoryLine* memory;
  std::unique_ptr<posix::TelnetLine> line;
  Telnet() {
    auto inner = std::make_unique<MemoryLine>();
    memory = inner.get();
    line = std::make_unique<posix::TelnetLine>(std::move(inner));
  }
  // Feeds the client's bytes in the given pieces and returns the door's data.
  std::string Feed(const std::vector<std::string>& pieces) {
    std::string data;
    // One Receive for each piece, so anything cut at the end of a piece has to be remembered by
    // the telnet layer until the next call.
    for (const std::string& p : pieces) {
      memory->incoming.push_back(p);
      line->Receive(data);
    }
    return data;
  }
  std::string Answers() {
    // Hands over what was sent and forgets it. Most tests call this once at the start to discard
    // the opening negotiation, which the constructor has already sent.
    std::string out = memory->sent;
    memory->sent.clear();
    return out;
  }
};

TEST(TelnetLine, OpensWithEchoAndCharacterMode) {
  Telnet t;
  EXPECT_EQ(sim::Escaped(t.Answers()),
            sim::Escaped(Cmd(WILL, ECHO_) + Cmd(WILL, SGA) + Cmd(DO, SGA) + Cmd(DO, NAWS)));
}

TEST(TelnetLine, AnswersTheClientsOptions) {
  struct Case {
    std::string name, client, answer;
  };
  // The cases marked "as asked" are the client's replies to the opening offers. Answering them
  // again could keep both sides confirming each other without end, so silence is expected. In the
  // last case DO ECHO is such a reply, and only the DONT that follows is answered.
  const std::vector<Case> cases = {
      {"DO ECHO, as asked", Cmd(DO, ECHO_), ""},
      {"DO SGA, as asked", Cmd(DO, SGA), ""},
      {"WILL SGA, as asked", Cmd(WILL, SGA), ""},
      {"WILL NAWS, as asked", Cmd(WILL, NAWS), ""},
      {"DO BINARY", Cmd(DO, BINARY), Cmd(WILL, BINARY)},
      {"WILL BINARY", Cmd(WILL, BINARY), Cmd(DO, BINARY)},
      {"WILL ECHO: the door echoes", Cmd(WILL, ECHO_), Cmd(DONT, ECHO_)},
      {"WILL TTYPE", Cmd(WILL, TTYPE), Cmd(DONT, TTYPE)},
      {"DO TTYPE", Cmd(DO, TTYPE), Cmd(WONT, TTYPE)},
      {"WILL LINEMODE", Cmd(WILL, LINEMODE), Cmd(DONT, LINEMODE)},
      {"DO LINEMODE", Cmd(DO, LINEMODE), Cmd(WONT, LINEMODE)},
      {"DO NAWS: only the client has a window", Cmd(DO, NAWS), Cmd(WONT, NAWS)},
      {"DONT ECHO is agreed to", Cmd(DO, ECHO_) + Cmd(DONT, ECHO_), Cmd(WONT, ECHO_)},
  };
  for (const Case& c : cases) {
    // A new layer for each case, since the options agreed in one would change the answers in the
    // next.
    Telnet t;
    t.Answers();
    EXPECT_EQ(t.Feed({c.client}), "") << c.name;
    EXPECT_EQ(sim::Escaped(t.Answers()), sim::Escaped(c.answer)) << c.name;
  }
}

TEST(TelnetLine, TakesCommandsOutOfTheDataHoweverTheyAreSplit) {
  // What a client sends: its own negotiation, keys, Enter both ways, an
  // escaped 0xFF, a window size with an escaped 255 in it, a few commands.
  const std::string stream =
      Cmd(WILL, NAWS) + "ab" + std::string{IAC, SB, NAWS, 0, '\x84', 0, 43, IAC, SE} +
      "c\r\0d\r\ne"s + std::string{IAC, IAC} + "f" + std::string{IAC, '\xF1'} /* NOP */ +
      std::string{IAC, '\xF6'} /* AYT */ + Cmd(WILL, TTYPE) + "g\r" +
      std::string{IAC, SB, NAWS, 80, IAC, IAC, 0, 24, IAC, SE} + "\0h"s;
  // CR NUL and CR LF both become CR, and the doubled IAC becomes one 0xFF. The CR after "g" is
  // separated from its NUL by a whole window size report, and the NUL must still be dropped.
  const std::string data =
      "abc\rd\re\xFF"
      "fg\rh";
  // NAWS was asked for in the opening and NOP needs no reply; AYT is taken out without one as
  // well. Only the terminal type offer is turned down.
  const std::string answers = Cmd(DONT, TTYPE);

  std::vector<std::vector<std::string>> splits;
  splits.push_back({stream});
  std::vector<std::string> bytes;
  for (char ch : stream) bytes.emplace_back(1, ch);
  splits.push_back(bytes);
  // Every cut into two non-empty pieces, besides the whole stream and single bytes above, so each
  // state of the parser is interrupted at least once.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    splits.push_back({stream.substr(0, cut), stream.substr(cut)});
  }
  for (const auto& pieces : splits) {
    Telnet t;
    t.Answers();
    SCOPED_TRACE("first piece " + sim::Escaped(pieces.front()));
    EXPECT_EQ(sim::Escaped(t.Feed(pieces)), sim::Escaped(data));
    EXPECT_EQ(sim::Escaped(t.Answers()), sim::Escaped(answers));
    // The second report counts: its width bytes are 80 and an escaped 255, giving 80 * 256 + 255 =
    // 20735. Taking the doubled IAC as two bytes would shift the rows as well.
    EXPECT_EQ(t.line->WindowColumns(), 0x50FF) << "255 is escaped inside the window size";
    EXPECT_EQ(t.line->WindowRows(), 24);
  }
}

TEST(TelnetLine, KeepsTheWindowSize) {
  Telnet t;
  // Zero stands for a size the client has not told yet.
  EXPECT_EQ(t.line->WindowColumns(), 0);
  t.Feed({Cmd(WILL, NAWS) + std::string{IAC, SB, NAWS, 0, '\x84', 0, 43, IAC, SE}});
  EXPECT_EQ(t.line->WindowColumns(), 132);
  EXPECT_EQ(t.line->WindowRows(), 43);
  // A later report replaces the size without a new WILL NAWS before it.
  t.Feed({std::string{IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}});  // the client's window changed
  EXPECT_EQ(t.line->WindowColumns(), 80);
  EXPECT_EQ(t.line->WindowRows(), 24);
}

TEST(TelnetLine, CrAloneStaysAndOnlyTheByteAfterACrGoes) {
  Telnet t;
  // Traced: "b" follows a CR but is kept, as only NUL and LF are dropped there. The NUL after the
  // second CR goes, and the LF behind it stays because its neighbour is no longer a CR. Of the
  // last three bytes, CR CR LF, only the LF goes.
  EXPECT_EQ(sim::Escaped(t.Feed({"a\r", "b\r", std::string(1, '\0'), "\n", "\r", "\r\n"})),
            sim::Escaped("a\rb\r\n\r\r"));
}

TEST(TelnetLine, DoublesIacOnTheWayOut) {
  Telnet t;
  t.Answers();
  // The count is in the door's bytes, 4, not the 6 that go out on the wire. The caller uses it to
  // drop what was taken from its own buffer.
  EXPECT_EQ(t.line->Send("a\xFF"
                         "b\xFF"),
            4u);
  EXPECT_EQ(sim::Escaped(t.Answers()), sim::Escaped("a\xFF\xFF"
                                                    "b\xFF\xFF"));
}

TEST(TelnetLine, AFullLineNeitherLosesNorRepeatsBytes) {
  // As the COM port sends: what was not taken is offered again next time,
  // and all counts as taken only once the wire has all of it (an IAC whose
  // second half is still held is not).
  const struct {
    std::string door, wire;
  } cases[] = {
      {"\xFF\xFFx\xFFy\xFF", "\xFF\xFF\xFF\xFFx\xFF\xFFy\xFF\xFF"},
      {"\x1b[12;5Hplain", "\x1b[12;5Hplain"},  // no IAC: its own telnet form
  };
  for (const auto& c : cases) {
    for (std::size_t room = 1; room <= 4; ++room) {
      Telnet t;
      t.Answers();
      t.memory->room = room;
      std::string left = c.door;
      for (int i = 0; i < 100 && !left.empty(); ++i) left.erase(0, t.line->Send(left));
      EXPECT_TRUE(left.empty()) << "room " << room;
      EXPECT_EQ(sim::Escaped(t.Answers()), sim::Escaped(c.wire)) << "room " << room;
    }
  }
}

TEST(TelnetLine, AnOfferDroppedWithHalfAnIacSentLosesNothingNew) {
  // The port drops what the line has not taken (a purge, a stalled line):
  // the IAC's second half still goes, and the next bytes go whole.
  Telnet t;
  t.Answers();
  t.memory->room = 1;
  EXPECT_EQ(t.line->Send("\xFF"), 0u);
  t.line->OfferDropped();
  t.memory->room = SIZE_MAX;
  EXPECT_EQ(t.line->Send("ab"), 2u);
  EXPECT_EQ(sim::Escaped(t.Answers()), sim::Escaped("\xFF\xFF"
                                                    "ab"));
}

// A filter may take bytes from the port that the line below refuses: a
// telnet answer to the client's negotiation, the rest of a character in
// UTF-8. The port has nothing of its own queued then, yet it asks the wait
// for room and sends them once there is, not only with the door's next
// output (which may be long in coming).
TEST(TelnetLine, WhatAFilterHoldsGoesOnceTheLineHasRoom) {
  const struct {
    const char* what;
    bool telnet;
    std::size_t room;  // what the full line still takes
    std::string wire;
  } cases[] = {
      {"an answer to WILL TTYPE", true, 0, Cmd(DONT, TTYPE)},
      {"an e acute in UTF-8, one byte of it taken", false, 1, "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    auto inner = std::make_unique<MemoryLine>();
    MemoryLine* memory = inner.get();
    memory->descriptor = 5;
    auto encoding = std::make_shared<posix::CallerEncoding>();
    encoding->utf8 = true;
    std::unique_ptr<Line> filter;
    if (c.telnet) {
      filter = std::make_unique<posix::TelnetLine>(std::move(inner));
    } else {
      filter = std::make_unique<posix::CharsetLine>(std::move(inner), encoding);
    }
    platform::ComPort port(std::move(filter));
    memory->sent.clear();  // the opening negotiation
    memory->room = c.room;
    if (c.telnet) {
      memory->incoming.push_back(Cmd(WILL, TTYPE));
      port.ReceiveFromLine();
    } else {
      port.Queue(0x82);
      port.Flush();
      EXPECT_TRUE(port.TransmitEmpty()) << c.what << ": the character counts as taken";
    }
    EXPECT_TRUE(port.WantsRoom()) << c.what;
    memory->room = SIZE_MAX;
    port.RoomSeen();
    EXPECT_EQ(sim::Escaped(memory->sent), sim::Escaped(c.wire)) << c.what;
    EXPECT_FALSE(port.WantsRoom()) << c.what << ": nothing more to wait for";
  }
}

TEST(TelnetLine, StartsWithAStalledClientAndCatchesUp) {
  auto inner = std::make_unique<MemoryLine>();
  MemoryLine* memory = inner.get();
  // Set before the telnet layer is built, because its constructor already tries to send the
  // opening.
  memory->room = 0;
  posix::TelnetLine line(std::move(inner));
  EXPECT_EQ(line.Send("hi"), 0u) << "nothing goes ahead of the negotiation";
  memory->room = SIZE_MAX;
  // The opening held back earlier goes out first and is not counted: the result is 2, for "hi"
  // alone.
  EXPECT_EQ(line.Send("hi"), 2u);
  EXPECT_EQ(sim::Escaped(memory->sent),
            sim::Escaped(Cmd(WILL, ECHO_) + Cmd(WILL, SGA) + Cmd(DO, SGA) + Cmd(DO, NAWS) + "hi"));
}

TEST(TelnetLine, PassesModemLinesThrough) {
  Telnet t;
  EXPECT_FALSE(t.line->HasModemLines());
  EXPECT_TRUE(t.line->Inputs().dcd);
  // Only DTR is lowered. The change has to reach the inner line, and the lost carrier has to come
  // back up through Inputs.
  t.line->SetOutputs(false, true);
  EXPECT_FALSE(t.memory->dtr);
  EXPECT_FALSE(t.line->Inputs().dcd);
}

}  // namespace
