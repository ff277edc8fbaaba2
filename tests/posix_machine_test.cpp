// The real machine's own parts: the clock and its idle wait, signals through
// the wait, the keyboard on a real terminal, and the assembled machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <vector>

#include "door/session/config.h"
#include "platform/posix/clock.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/machine.h"
#include "platform/posix/program_main.h"
#include "platform/posix/signals.h"
#include "platform/sim/machine.h"
#include "tests/call_counts.h"

namespace {

TEST(PosixMachine, ClockTellsLocalTimeAndDate) {
  posix::SystemClock clock;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%m-%d-%Y", &tm);
  const std::string day = clock.Date();
  if (day != date) GTEST_SKIP() << "midnight passed during the test";
  EXPECT_TRUE(std::regex_match(clock.TimeOfDay(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
  // The seconds are read between two readings of the hour: a new hour (at
  // midnight, a new day) between them is read again rather than failed.
  double seconds = 0;
  int hh = -1;
  for (int tries = 0; tries < 3 && hh < 0; ++tries) {
    const std::string before = clock.TimeOfDay();
    seconds = clock.SecondsSinceMidnight();
    if (clock.TimeOfDay().substr(0, 2) == before.substr(0, 2)) hh = std::stoi(before.substr(0, 2));
  }
  ASSERT_GE(hh, 0) << "the hour changed on every try";
  EXPECT_GE(seconds, 0);
  EXPECT_LT(seconds, 86400);
  EXPECT_NEAR(seconds / 3600, hh + 0.5, 0.5 + 1.0 / 3600);
  const double a = clock.Elapsed();
  EXPECT_GE(clock.Elapsed(), a);
}

// A descriptor the idle wait watches, to see what it does with it.
class PipeSource : public posix::IdleSource {
 public:
  PipeSource() { EXPECT_EQ(::pipe2(fds_, O_NONBLOCK), 0); }
  ~PipeSource() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Poke() { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }
  void BeforeWait() override { ++before; }
  void Watch(posix::PollFds& fds, double&) override { fds.push_back({fds_[0], POLLIN, 0}); }
  void AfterWait(const pollfd* fds, std::size_t count) override {
    ASSERT_EQ(count, 1u);
    readable = (fds[0].revents & POLLIN) != 0;
  }
  int before = 0;
  bool readable = false;

 private:
  int fds_[2];
};

TEST(PosixMachine, IdleWakesForInputAndOtherwiseSleepsUntilTheDeadline) {
  posix::SystemClock clock;
  PipeSource source;
  clock.AddSource(source);

  source.Poke();
  double t = clock.Elapsed();
  clock.Idle(t + 60);
  EXPECT_LT(clock.Elapsed() - t, 0.1);  // input already waiting: at once
  EXPECT_TRUE(source.readable);
  EXPECT_EQ(source.before, 1);

  PipeSource quiet;
  posix::SystemClock other;
  other.AddSource(quiet);
  t = other.Elapsed();
  other.Idle(t + 0.5);  // no input: one sleep until the deadline, no waking to look
  const double waited = other.Elapsed() - t;
  EXPECT_GE(waited, 0.5);
  EXPECT_LT(waited, 0.5 + 0.15);
  EXPECT_FALSE(quiet.readable);

  t = other.Elapsed();
  other.Idle(t - 5);  // a deadline already gone still does not spin
  EXPECT_GE(other.Elapsed() - t, posix::SystemClock::kShortestWait - 0.002);
}

// Many descriptors for one wait: more than its list has room for on the stack.
class PipesSource : public posix::IdleSource {
 public:
  explicit PipesSource(std::size_t count) : pipes_(count) {
    for (Pipe& pipe : pipes_) EXPECT_EQ(::pipe2(pipe.fds, O_NONBLOCK), 0);
  }
  ~PipesSource() override {
    for (Pipe& pipe : pipes_) {
      ::close(pipe.fds[0]);
      ::close(pipe.fds[1]);
    }
  }
  void Poke(std::size_t i) { EXPECT_EQ(::write(pipes_[i].fds[1], "x", 1), 1); }
  void Watch(posix::PollFds& fds, double&) override {
    for (Pipe& pipe : pipes_) fds.push_back({pipe.fds[0], POLLIN, 0});
  }
  void AfterWait(const pollfd* fds, std::size_t count) override {
    readable.clear();
    ASSERT_EQ(count, pipes_.size());
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(fds[i].fd, pipes_[i].fds[0]);
      if (fds[i].revents & POLLIN) readable.push_back(i);
    }
  }
  std::vector<std::size_t> readable;

 private:
  struct Pipe {
    int fds[2] = {-1, -1};
  };
  std::vector<Pipe> pipes_;
};

TEST(PosixMachine, AWaitTellsEachSourceOfItsOwnDescriptorsHoweverMany) {
  for (const std::size_t many : {3, 24, 25, 60}) {
    posix::SystemClock clock;
    PipesSource first(2), crowd(many), last(1);
    clock.AddSource(first);
    clock.AddSource(crowd);
    clock.AddSource(last);
    first.Poke(1);
    crowd.Poke(0);
    crowd.Poke(many - 1);
    last.Poke(0);
    clock.Idle(clock.Elapsed() + 5);
    EXPECT_EQ(first.readable, std::vector<std::size_t>({1})) << many;
    EXPECT_EQ(crowd.readable, std::vector<std::size_t>({0, many - 1})) << many;
    EXPECT_EQ(last.readable, std::vector<std::size_t>({0})) << many;
  }
}

TEST(PosixMachine, SignalsArriveThroughThePipe) {
  posix::SignalPipe signals;
  pollfd fd{signals.descriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
  ::raise(SIGTERM);
  ::raise(SIGINT);
  EXPECT_EQ(::poll(&fd, 1, 0), 1);
  posix::SignalPipe::Arrived arrived = signals.Drain();
  EXPECT_TRUE(arrived.stop);
  EXPECT_FALSE(arrived.hangup);
  ::raise(SIGHUP);
  arrived = signals.Drain();
  EXPECT_TRUE(arrived.hangup);
  EXPECT_FALSE(arrived.stop);
  ::raise(SIGPIPE);  // ignored: the process goes on
  EXPECT_FALSE(signals.Drain().stop);
}

// A pty in raw mode: the test types on `master`, the keyboard reads `slave`.
void OpenRawTerminal(int& master, int& slave) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
}

// The keyboard on a real terminal (a pty): keys as typed, and a lone ESC
// that becomes Esc once its wait has passed.
TEST(PosixMachine, KeyboardReadsATerminal) {
  int master = -1, slave = -1;
  ASSERT_NO_FATAL_FAILURE(OpenRawTerminal(master, slave));

  posix::TerminalKeyboard keyboard(slave, std::make_unique<posix::KeyDecoder>("xterm", true));
  EXPECT_EQ(keyboard.ReadKey(), "");
  ASSERT_EQ(::write(master, "a\x1b[A", 4), 4);
  ::usleep(20000);
  EXPECT_EQ(keyboard.ReadKey(), "a");
  EXPECT_EQ(keyboard.ReadKey(), std::string("\0H", 2));
  ASSERT_EQ(::write(master, "\x1b", 1), 1);
  ::usleep(20000);
  EXPECT_EQ(keyboard.ReadKey(), "");
  EXPECT_GE(keyboard.EscDueIn(), 0);
  ::usleep(static_cast<useconds_t>(keyboard.EscDueIn() * 1e6) + 5000);
  EXPECT_EQ(keyboard.ReadKey(), "\x1b");
  EXPECT_LT(keyboard.EscDueIn(), 0);

  ::close(master);  // the terminal hangs up
  EXPECT_EQ(keyboard.ReadKey(), "");
  EXPECT_TRUE(keyboard.Gone());
  EXPECT_EQ(keyboard.descriptor(), -1);
  ::close(slave);
}

// A read that gives less than it asked for is the last of a look: the
// terminal has nothing more, and asking again would only hear so.
TEST(PosixMachine, KeyboardStopsReadingAtAShortRead) {
  int master = -1, slave = -1;
  ASSERT_NO_FATAL_FAILURE(OpenRawTerminal(master, slave));
  posix::TerminalKeyboard keyboard(slave, std::make_unique<posix::KeyDecoder>("xterm", true));
  keyboard.LeaveReadingToTheWait();

  struct Case {
    std::size_t typed;
    long reads;  // of 256 bytes at most
  };
  for (const Case c : {Case{1, 1}, Case{600, 3}}) {
    const std::string typed(c.typed, 'k');
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // All of it waiting on the terminal's side before the look.
    int waiting = 0;
    for (int i = 0; i < 200 && waiting < static_cast<int>(typed.size()); ++i) {
      ::usleep(10000);
      ::ioctl(slave, FIONREAD, &waiting);
    }
    const door_test::CallCounter calls;
    if (!calls.Available()) GTEST_SKIP() << "no call counts here";
    keyboard.ReadAvailable();
    EXPECT_EQ(calls.Reads(), c.reads) << c.typed << " bytes typed";
    std::string keys;
    for (std::string key; !(key = keyboard.ReadKey()).empty();) keys += key;
    EXPECT_EQ(keys, typed);
  }
  ::close(master);
  ::close(slave);
}

// Bound to stdio, the machine has no local terminal (the caller has it):
// local output only goes to the cells, and a SIGTERM asks the door to stop.
TEST(PosixMachine, AMachineOnStdioHasNoTerminalAndStopsOnSigterm) {
  posix::Options options;
  std::string error;
  ASSERT_TRUE(posix::ParseOptions({"--com", "1=stdio", "--no-fossil", "5", "X"}, options, error));
  posix::Machine machine(options,
                         [](const std::string& tail) { return door::NodeNumberOf(tail, false); });
  platform::Platform& p = machine.platform();
  EXPECT_NE(machine.noTerminalReason().find("standard input and output"), std::string::npos);
  EXPECT_EQ(p.process.CommandTail(), "5 X");
  p.console.Write('h');
  int row, col;
  p.screen.GetCursor(row, col);
  EXPECT_EQ(row * 100 + col, 102);
  EXPECT_EQ(p.keyboard.ReadKey(), "");
  platform::LineRequest viaFossil;
  viaFossil.com = 1;
  viaFossil.fossil = true;
  EXPECT_FALSE(p.line.Open(viaFossil, error));  // --no-fossil
  EXPECT_EQ(p.line.BoundCom(), 1);
  EXPECT_FALSE(p.process.RunCommandInterpreter("COMMAND", error));
  EXPECT_NE(error.find("only on the door's own terminal"), std::string::npos);
  EXPECT_FALSE(p.process.StopRequested());
  ::raise(SIGTERM);
  const double t = p.clock.Elapsed();
  p.clock.Idle(t + 5);
  EXPECT_LT(p.clock.Elapsed() - t, 0.1);  // the signal ends the wait
  EXPECT_TRUE(p.process.StopRequested());
  EXPECT_THROW(p.process.EndProcess(), platform::ProcessEnded);
}

// A door that has taken all the caller sent and looks at the carrier lets
// its answer go then, not after its other checks and at its next wait; with
// input still waiting (a paste), output keeps to one write per wait.
TEST(PosixMachine, AnAnswerLeavesWhenTheDoorHasTakenAllAndSaysSo) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  posix::Options options;
  std::string error;
  ASSERT_TRUE(posix::ParseOptions({"--com", "1=fd:" + std::to_string(fds[1]), "5"}, options, error))
      << error;
  posix::Machine machine(options,
                         [](const std::string& tail) { return door::NodeNumberOf(tail, false); });
  platform::Platform& p = machine.platform();
  platform::LineRequest viaFossil;
  viaFossil.com = 1;
  viaFossil.fossil = true;
  ASSERT_TRUE(p.line.Open(viaFossil, error)) << error;
  char got[16];
  const auto arrived = [&] {
    const ssize_t n = ::recv(fds[0], got, sizeof got, MSG_DONTWAIT);
    return n > 0 ? std::string(got, static_cast<std::size_t>(n)) : std::string();
  };
  const auto callerSends = [&](const char* bytes) {
    ASSERT_GT(::send(fds[0], bytes, std::strlen(bytes), 0), 0);
    p.clock.Idle(p.clock.Elapsed() + 1);  // the wait reads it
  };

  callerSends("ab");
  EXPECT_EQ(p.line.Take(1), "a");
  p.line.Send('A');
  p.line.Flush();
  EXPECT_EQ(arrived(), "") << "a byte still waits: the answer waits too";
  EXPECT_EQ(p.line.Take(1), "b");
  p.line.Send('B');
  EXPECT_TRUE(p.line.Carrier());
  EXPECT_EQ(arrived(), "") << "a status read sends nothing";
  p.line.Flush();
  EXPECT_EQ(arrived(), "AB");
  ::close(fds[0]);
}

// Standard input and output as two pipes, as some BBSes hand a door over:
// output the full output pipe refused goes once that pipe has room, because
// the wait asks the descriptor written to, not the one read.
TEST(PosixMachine, AFullOutputPipeIsWrittenAgainOnceItHasRoom) {
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const int savedIn = ::dup(0), savedOut = ::dup(1);
  ASSERT_GE(savedIn, 0);
  ASSERT_GE(savedOut, 0);
  ::fflush(stdout);
  ::dup2(in[0], 0);
  ::dup2(out[1], 1);
  std::string error, arrived;
  bool opened = false;
  {
    posix::Options options;
    if (posix::ParseOptions({"--com", "1=stdio", "5"}, options, error)) {
      posix::Machine machine(
          options, [](const std::string& tail) { return door::NodeNumberOf(tail, false); });
      platform::Platform& p = machine.platform();
      platform::LineRequest viaFossil;
      viaFossil.com = 1;
      viaFossil.fossil = true;
      opened = p.line.Open(viaFossil, error);
      if (opened) {
        // The caller's end stops reading until the pipe is full.
        ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
        const std::string block(4096, '.');
        while (::write(out[1], block.data(), block.size()) > 0) {
        }
        p.line.Send('A');
        p.line.Flush();
        // The caller reads everything; the wait sees room and sends the rest.
        char buffer[4096];
        ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
        while (::read(out[0], buffer, sizeof buffer) > 0) {
        }
        p.clock.Idle(p.clock.Elapsed() + 1);
        p.line.Flush();
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) arrived.assign(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  ::dup2(savedIn, 0);
  ::dup2(savedOut, 1);
  for (int fd : {savedIn, savedOut, in[0], in[1], out[0], out[1]}) ::close(fd);
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(arrived, "A");
}

TEST(PosixMachine, UsageAndVersionNameTheProgram) {
  const posix::ProgramInfo a{
      .name = "talkdoor", .doorVersion = ".114", .nodeIsWholeTail = false, .macros = true};
  const posix::ProgramInfo b{
      .name = "talkdoor-b", .doorVersion = ".002", .nodeIsWholeTail = true, .macros = false};
  EXPECT_EQ(posix::VersionLine(a), "talkdoor 1.0.0 (door version .114)\n");
  EXPECT_EQ(posix::VersionLine(b), "talkdoor-b 1.0.0 (door version .002)\n");
  for (const char* option :
       {"--com N=WHERE", "--drop-file PATH", "--telnet", "--no-fossil", "--attach [NODE]", "--help",
        "--version", "TALKDOOn.CFG", "DORINFOn.DEF", "TALKDOOn.LOG", "Examples:"}) {
    EXPECT_NE(posix::Usage(a).find(option), std::string::npos) << option;
  }
  EXPECT_NE(posix::Usage(a).find("MACROS.DEF"), std::string::npos);
  EXPECT_EQ(posix::Usage(b).find("MACROS.DEF"), std::string::npos);
}

}  // namespace
