// Figures of the built door on the real machine, printed as tables: echo
// latency side by side with a plain echo through the same kind of channel,
// system calls per echoed key, the cost of a caller's paste in FOSSIL and
// serial mode, peak memory, and idle wake-ups and CPU of 1, 100 and 500
// doors. Started as a BBS starts the door (tests/e2e/harness.h). Each figure
// is given as min / median / max of BENCH_RUNS runs.
//
//   talkdoor-bench [echo] [attach] [calls] [paste] [rss] [idle]   (default: all;
//                  attach: only the stdio + --attach part of echo)
//   BENCH_RUNS=n            runs of each figure (default 3)
//   BENCH_KEYS=n            keys per channel and run for the latency (default 1000)
//   BENCH_IDLE_SECONDS=s    one idle interval (default 10)
//   BENCH_FLEETS=a,b,c      idle fleet sizes (default 1,100,500)
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

const std::string kTitle = "ORBIT BBS presents ORBIT Chat";
// Keys whose bytes never occur in the console's own sequences (digits, ';',
// '[', 'H', 'J', 'K', 'm', 'h', 'l', '?'), so seeing one on the terminal is
// seeing the echo.
const std::string kKeys = "abcdefgijknopqrstuvwxyz";

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double EnvNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const double value = std::atof(text);
  return value > 0 ? value : fallback;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- process figures from /proc -------------------------------------------

struct CpuTime {
  double ticks = 0;    // utime + stime, in seconds
  double runtime = 0;  // schedstat's time on a CPU, in seconds (finer)
};

CpuTime CpuOf(pid_t pid) {
  CpuTime t;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    // After the name: state is field 3, utime 14, stime 15.
    if (f.size() > 12) {
      t.ticks = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) /
                static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
  }
  std::istringstream sched(ReadFile("/proc/" + std::to_string(pid) + "/schedstat"));
  double ns = 0;
  if (sched >> ns) t.runtime = ns / 1e9;
  return t;
}

long StatusKb(pid_t pid, const std::string& field) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

struct Rollup {
  long pss = -1, privateKb = 0, anonymous = -1;
};

Rollup RollupOf(pid_t pid) {
  Rollup r;
  std::istringstream rollup(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(rollup, line);) {
    const long kb = std::atol(line.c_str() + line.find(':') + 1);
    if (line.rfind("Pss:", 0) == 0) r.pss = kb;
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      r.privateKb += kb;
    }
    if (line.rfind("Anonymous:", 0) == 0) r.anonymous = kb;
  }
  return r;
}

std::string LinkOf(pid_t pid, int fd) {
  char target[256];
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

// --- runs -------------------------------------------------------------------

struct Channel {
  const char* name;
  CallerLine line;
  // The caller's terminal reads UTF-8 (--charset utf8), and every other key
  // it types is an "é".
  bool utf8 = false;
};

const std::vector<Channel> kChannels = {
    {"pty, serial mode", CallerLine::kSerialPty},
    {"pty, FOSSIL mode", CallerLine::kFossilPty},
    {"socket (fd:K)", CallerLine::kSocket},
    {"socket, --telnet", CallerLine::kTelnetSocket},
    {"pty, serial, utf8", CallerLine::kSerialPty, true},
    {"telnet, utf8", CallerLine::kTelnetSocket, true},
};

// The i-th key typed on a channel, as the caller's terminal sends it.
std::string KeyOf(const Channel& channel, int i) {
  if (channel.utf8 && i % 2 == 0) return "\xC3\xA9";
  return std::string(1, kKeys[static_cast<std::size_t>(i) % kKeys.size()]);
}

std::unique_ptr<DoorRun> StartDoor(CallerLine line, const std::string& program = TALKDOOR_BIN,
                                   bool utf8 = false) {
  Node node = NodeFor(program, line);
  if (utf8) {
    node.options = {"--charset", "utf8"};
    node.callerUtf8 = true;
  }
  auto run = std::make_unique<DoorRun>(node);
  if (!run->ChatOpen(kTitle, 30)) {
    std::fprintf(stderr, "the door's chat did not open:\n%s", run->Dump().c_str());
    std::exit(1);
  }
  return run;
}

std::unique_ptr<DoorRun> StartPlainEcho(CallerLine line) {
  auto run = std::make_unique<DoorRun>(NodeFor(PLAIN_ECHO_BIN, line));
  if (!run->SysopSees("plain echo ready", 30)) {
    std::fprintf(stderr, "the plain echo did not start:\n%s", run->Dump().c_str());
    std::exit(1);
  }
  return run;
}

// One key from the caller; the seconds until its echo reached the caller and
// the sysop's terminal. False when it did not within 10 s.
bool TimeKey(DoorRun& run, const std::string& key, double& toCaller, double& toSysop) {
  const std::size_t callerMark = run.CallerBytes().size();
  const std::size_t sysopMark = run.SysopBytes().size();
  double callerAt = 0, sysopAt = 0;
  const double start = Now();
  run.CallerSends(key);
  const bool both = run.Until(
      [&] {
        if (callerAt == 0 && run.CallerBytes().find(key, callerMark) != std::string::npos) {
          callerAt = Now();
        }
        if (sysopAt == 0 && run.SysopBytes().find(key, sysopMark) != std::string::npos) {
          sysopAt = Now();
        }
        return callerAt > 0 && sysopAt > 0;
      },
      10);
  toCaller = callerAt - start;
  toSysop = sysopAt - start;
  return both;
}

bool TimeKey(DoorRun& run, char key, double& toCaller, double& toSysop) {
  return TimeKey(run, std::string(1, key), toCaller, toSysop);
}

// Both sides have been quiet for a while: what a key set off is done. `more`,
// when given, reads a further side and tells how many bytes it has.
void Settle(DoorRun& run, const std::function<std::size_t()>& more = nullptr) {
  auto seen = [&] {
    return run.CallerBytes().size() + run.SysopBytes().size() + (more ? more() : 0);
  };
  std::size_t bytes = seen();
  double quietSince = Now();
  run.Until(
      [&] {
        if (seen() != bytes) {
          bytes = seen();
          quietSince = Now();
        }
        return Now() - quietSince > 0.02;
      },
      5);
}

// Typing as a caller types: a blank after five letters, Enter after
// forty-eight, neither of them timed; the window scrolls when it is full.
void Pace(DoorRun& run, int typed) {
  if (typed % 48 == 0) {
    run.CallerSends("\r");
    Settle(run);
  } else if (typed % 6 == 0) {
    run.CallerSends(" ");
    Settle(run);
  }
}

struct Figures {
  std::vector<double> caller, sysop;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// min / median / max of a figure over the runs.
struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  s.median = values[values.size() / 2];
  return s;
}

std::string Show(const Spread& s, const char* format) {
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, format, s.min);
  std::snprintf(b, sizeof b, format, s.median);
  std::snprintf(c, sizeof c, format, s.max);
  return std::string(a) + " / " + b + " / " + c;
}

int Runs() {
  return static_cast<int>(EnvNumber("BENCH_RUNS", 3));
}

// --- the sections -----------------------------------------------------------

struct EchoRun {
  double doorP50[2], doorP99[2], xP50[2], xP99[2];  // [caller, sysop]
  double cpuDoor = 0, cpuPlain = 0;                 // microseconds per key
};

EchoRun OneEchoRun(const Channel& channel, int keys) {
  auto door = StartDoor(channel.line, TALKDOOR_BIN, channel.utf8);
  auto plain = StartPlainEcho(channel.line);
  door->ScreensFollow(false);
  plain->ScreensFollow(false);
  Figures d, p;
  const CpuTime doorBefore = CpuOf(door->pid()), plainBefore = CpuOf(plain->pid());
  for (int i = 1; i <= keys; ++i) {
    const std::string key = KeyOf(channel, i);
    double c = 0, s = 0;
    if (!TimeKey(*door, key, c, s)) {
      const std::string& bytes = door->CallerBytes();
      std::fprintf(
          stderr, "no echo of '%s' from the door (key %d); the caller's line ends %s\n%s",
          key.c_str(), i,
          sim::Escaped(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 300)))
              .c_str(),
          door->Dump().c_str());
      std::exit(1);
    }
    d.caller.push_back(c);
    d.sysop.push_back(s);
    if (!TimeKey(*plain, key, c, s)) {
      std::fprintf(stderr, "no echo from the plain echo\n");
      std::exit(1);
    }
    p.caller.push_back(c);
    p.sysop.push_back(s);
    Pace(*door, i);
  }
  EchoRun run;
  // Run time per key, the pacing keys of the door included.
  run.cpuDoor = (CpuOf(door->pid()).runtime - doorBefore.runtime) / keys * 1e6;
  run.cpuPlain = (CpuOf(plain->pid()).runtime - plainBefore.runtime) / keys * 1e6;
  for (int side = 0; side < 2; ++side) {
    const std::vector<double>& dv = side == 0 ? d.caller : d.sysop;
    const std::vector<double>& pv = side == 0 ? p.caller : p.sysop;
    run.doorP50[side] = Percentile(dv, 0.5) * 1e6;
    run.doorP99[side] = Percentile(dv, 0.99) * 1e6;
    run.xP50[side] = run.doorP50[side] / (Percentile(pv, 0.5) * 1e6);
    run.xP99[side] = run.doorP99[side] / (Percentile(pv, 0.99) * 1e6);
  }
  door->SysopKeys("\x1b");
  door->Exits(10);
  return run;
}

struct LatencyFigures {
  double doorP50, doorP99, xP50, xP99;
};

// One table row: each figure's min / median / max over the runs.
template <typename Run, typename FiguresOf>
void PrintLatencyRow(const char* label, const char* side, const std::vector<Run>& runs,
                     const FiguresOf& figures) {
  std::vector<double> p50, p99, x50, x99;
  for (const Run& run : runs) {
    const LatencyFigures f = figures(run);
    p50.push_back(f.doorP50);
    p99.push_back(f.doorP99);
    x50.push_back(f.xP50);
    x99.push_back(f.xP99);
  }
  std::printf("%-18s %-7s %20s %20s %20s %20s\n", label, side, Show(SpreadOf(p50), "%.0f").c_str(),
              Show(SpreadOf(p99), "%.0f").c_str(), Show(SpreadOf(x50), "%.2f").c_str(),
              Show(SpreadOf(x99), "%.2f").c_str());
}

template <typename Run>
void PrintCpuRow(const std::vector<Run>& runs) {
  std::vector<double> cpuDoor, cpuRatio;
  for (const Run& run : runs) {
    cpuDoor.push_back(run.cpuDoor);
    cpuRatio.push_back(run.cpuDoor / run.cpuPlain);
  }
  std::printf("%-18s cpu/key door %s us, door / plain echo %s\n", "",
              Show(SpreadOf(cpuDoor), "%.0f").c_str(), Show(SpreadOf(cpuRatio), "%.2f").c_str());
  std::fflush(stdout);
}

void EchoLatency() {
  const int keys = static_cast<int>(EnvNumber("BENCH_KEYS", 1000));
  std::printf(
      "\nEcho latency: a caller key in, its echo out, %d keys per channel and run, the\n"
      "door and a plain echo process through the same kind of channel, key by key in\n"
      "turn; %d runs, min / median / max. Times in microseconds; x = door / plain echo;\n"
      "targets: x p50 <= 1.15 on every channel and side, CPU per key <= 1.5 x.\n\n",
      keys, Runs());
  std::printf("%-18s %-7s %20s %20s %20s %20s\n", "channel", "side", "door p50", "door p99",
              "x p50", "x p99");
  for (const Channel& channel : kChannels) {
    std::vector<EchoRun> runs;
    for (int r = 0; r < Runs(); ++r) runs.push_back(OneEchoRun(channel, keys));
    for (int side = 0; side < 2; ++side) {
      PrintLatencyRow(side == 0 ? channel.name : "", side == 0 ? "caller" : "sysop", runs,
                      [side](const EchoRun& run) {
                        return LatencyFigures{run.doorP50[side], run.doorP99[side], run.xP50[side],
                                              run.xP99[side]};
                      });
    }
    PrintCpuRow(runs);
  }
}

// --- stdio with the sysop attached --------------------------------------------

// `ARGS` run in `dir` on a pty of their own (80 x 25), as a sysop starts the
// attach client; its output is read and kept, not emulated.
class SysopClient {
 public:
  SysopClient(const std::string& dir, std::vector<std::string> args) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("TERM", "xterm", 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~SysopClient() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  SysopClient(const SysopClient&) = delete;
  SysopClient& operator=(const SysopClient&) = delete;

  int fd() const { return fd_; }
  pid_t pid() const { return pid_; }
  void Read() {
    char buf[8192];
    for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      bytes_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Keys(const std::string& bytes) {
    if (fd_ >= 0) [[maybe_unused]]
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
  }
  const std::string& bytes() const { return bytes_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string bytes_;
};

// A program on the stdio channel (--com 1=stdio) and its sysop on a client
// of its own: the door with `talkdoor --attach 1`, or the plain echo with
// its --listen socket and --relay client.
struct AttachedRun {
  std::unique_ptr<DoorRun> run;
  std::unique_ptr<SysopClient> sysop;
};

AttachedRun StartAttached(bool door) {
  AttachedRun a;
  Node node = NodeFor(door ? TALKDOOR_BIN : PLAIN_ECHO_BIN, CallerLine::kStdioPty);
  if (!door) node.options = {"--listen", "PLAIN.SOCK"};
  a.run = std::make_unique<DoorRun>(node);
  if (door && !a.run->CallerSees(kTitle, 30)) {
    std::fprintf(stderr, "the door's chat did not open:\n%s", a.run->Dump().c_str());
    std::exit(1);
  }
  // The plain echo's socket is there once it listens.
  const std::string socket = a.run->dir() + (door ? "/TALKDOO1.SOCK" : "/PLAIN.SOCK");
  a.run->Until([&] { return ::access(socket.c_str(), F_OK) == 0; }, 30);
  a.sysop = door ? std::make_unique<SysopClient>(
                       a.run->dir(), std::vector<std::string>{TALKDOOR_BIN, "--attach", "1"})
                 : std::make_unique<SysopClient>(
                       a.run->dir(), std::vector<std::string>{PLAIN_ECHO_BIN, "--relay", socket});
  a.run->AlsoWakeFor(a.sysop->fd());
  const std::string ready = door ? "Node 1  " : "plain echo ready";
  if (!a.run->Until(
          [&] {
            a.sysop->Read();
            return a.sysop->bytes().find(ready) != std::string::npos;
          },
          30)) {
    std::fprintf(stderr, "the sysop's client did not attach:\n%s\n%s", a.sysop->bytes().c_str(),
                 a.run->Dump().c_str());
    std::exit(1);
  }
  a.run->ScreensFollow(false);
  return a;
}

// One key from the caller (fromSysop false) or the attached sysop; the
// seconds until its echo reached the caller and the sysop's client.
bool TimeAttachedKey(AttachedRun& a, bool fromSysop, const std::string& key, double& toCaller,
                     double& toSysop) {
  a.sysop->Read();
  const std::size_t callerMark = a.run->CallerBytes().size();
  const std::size_t sysopMark = a.sysop->bytes().size();
  double callerAt = 0, sysopAt = 0;
  const double start = Now();
  if (fromSysop) {
    a.sysop->Keys(key);
  } else {
    a.run->CallerSends(key);
  }
  const bool both = a.run->Until(
      [&] {
        a.sysop->Read();
        if (callerAt == 0 && a.run->CallerBytes().find(key, callerMark) != std::string::npos) {
          callerAt = Now();
        }
        if (sysopAt == 0 && a.sysop->bytes().find(key, sysopMark) != std::string::npos) {
          sysopAt = Now();
        }
        return callerAt > 0 && sysopAt > 0;
      },
      10);
  toCaller = callerAt - start;
  toSysop = sysopAt - start;
  return both;
}

// [typed by: caller, sysop][seen by: caller, sysop]
struct AttachedEchoRun {
  double doorP50[2][2], doorP99[2][2], xP50[2][2], xP99[2][2];
  double cpuDoor = 0, cpuPlain = 0;  // microseconds per key, both sides' keys
};

AttachedEchoRun OneAttachedEchoRun(int keys) {
  AttachedRun door = StartAttached(true);
  AttachedRun plain = StartAttached(false);
  std::vector<double> d[2][2], p[2][2];
  const CpuTime doorBefore = CpuOf(door.run->pid()), plainBefore = CpuOf(plain.run->pid());
  for (int i = 1; i <= keys; ++i) {
    for (int from = 0; from < 2; ++from) {
      const std::string key(1, kKeys[static_cast<std::size_t>(i) % kKeys.size()]);
      double c = 0, s = 0;
      if (!TimeAttachedKey(door, from == 1, key, c, s)) {
        std::fprintf(stderr, "no echo of '%s' from the door (key %d, %s)\n%s", key.c_str(), i,
                     from == 1 ? "sysop" : "caller", door.run->Dump().c_str());
        std::exit(1);
      }
      d[from][0].push_back(c);
      d[from][1].push_back(s);
      if (!TimeAttachedKey(plain, from == 1, key, c, s)) {
        std::fprintf(stderr, "no echo from the plain echo\n");
        std::exit(1);
      }
      p[from][0].push_back(c);
      p[from][1].push_back(s);
    }
    // Paced as Pace paces a caller, on both sides.
    if (i % 48 == 0 || i % 6 == 0) {
      const std::string gap = i % 48 == 0 ? "\r" : " ";
      door.run->CallerSends(gap);
      door.sysop->Keys(gap);
      Settle(*door.run, [&] {
        door.sysop->Read();
        return door.sysop->bytes().size();
      });
    }
  }
  AttachedEchoRun run;
  run.cpuDoor = (CpuOf(door.run->pid()).runtime - doorBefore.runtime) / (2 * keys) * 1e6;
  run.cpuPlain = (CpuOf(plain.run->pid()).runtime - plainBefore.runtime) / (2 * keys) * 1e6;
  for (int from = 0; from < 2; ++from) {
    for (int to = 0; to < 2; ++to) {
      run.doorP50[from][to] = Percentile(d[from][to], 0.5) * 1e6;
      run.doorP99[from][to] = Percentile(d[from][to], 0.99) * 1e6;
      run.xP50[from][to] = run.doorP50[from][to] / (Percentile(p[from][to], 0.5) * 1e6);
      run.xP99[from][to] = run.doorP99[from][to] / (Percentile(p[from][to], 0.99) * 1e6);
    }
  }
  return run;
}

void AttachedEchoLatency() {
  const int keys = static_cast<int>(EnvNumber("BENCH_KEYS", 1000));
  std::printf(
      "\nEcho latency on stdio with the sysop attached: the caller on the door's standard\n"
      "input and output, the sysop on `talkdoor --attach 1` on a pty of its own; the\n"
      "plain echo on the same channel with its own socket and relay client. %d keys\n"
      "from each side per run, key by key in turn, each timed until its echo reached\n"
      "the caller and the sysop's client; %d runs, min / median / max, microseconds.\n\n",
      keys, Runs());
  std::printf("%-18s %-7s %20s %20s %20s %20s\n", "typed by", "seen by", "door p50", "door p99",
              "x p50", "x p99");
  std::vector<AttachedEchoRun> runs;
  for (int r = 0; r < Runs(); ++r) runs.push_back(OneAttachedEchoRun(keys));
  for (int from = 0; from < 2; ++from) {
    for (int to = 0; to < 2; ++to) {
      PrintLatencyRow(to == 0 ? (from == 0 ? "caller (stdio)" : "sysop (--attach)") : "",
                      to == 0 ? "caller" : "sysop", runs, [from, to](const AttachedEchoRun& run) {
                        return LatencyFigures{run.doorP50[from][to], run.doorP99[from][to],
                                              run.xP50[from][to], run.xP99[from][to]};
                      });
    }
  }
  PrintCpuRow(runs);
}

long WakeUps(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  }
  return 0;
}

std::vector<int> FleetSizes() {
  std::vector<int> sizes;
  const char* text = std::getenv("BENCH_FLEETS");
  std::istringstream list(text && *text ? text : "1,100,500");
  for (std::string part; std::getline(list, part, ',');) {
    if (std::atoi(part.c_str()) > 0) sizes.push_back(std::atoi(part.c_str()));
  }
  return sizes;
}

void IdleCpu() {
  const double seconds = EnvNumber("BENCH_IDLE_SECONDS", 10);
  std::printf(
      "\nIdle doors: in their chat, nobody typing, %d intervals of %.0f s on the same\n"
      "doors, min / median / max. Wake-ups: voluntary context switches per door and\n"
      "second (each is one return from poll()); CPU: schedstat run time of all the\n"
      "doors together, %% of one core. Targets: <= 0.1 wake-ups/s per door; 500 doors\n"
      "< 0.5 %% of a core.\n\n",
      Runs(), seconds);
  std::printf("%-7s %6s %28s %28s\n", "line", "doors", "wake-ups/s per door", "CPU % of a core");
  const std::vector<std::pair<const char*, CallerLine>> lines = {{"pty", CallerLine::kSerialPty},
                                                                 {"socket", CallerLine::kSocket}};
  for (const auto& [lineName, line] : lines) {
    for (const int doors : FleetSizes()) {
      std::vector<std::unique_ptr<DoorRun>> fleet;
      for (int i = 1; i <= doors; ++i) {
        fleet.push_back(std::make_unique<DoorRun>(NodeFor(TALKDOOR_BIN, line, std::to_string(i))));
      }
      int open = 0;
      for (auto& run : fleet) open += run->ChatOpen(kTitle, 60) ? 1 : 0;
      for (auto& run : fleet) run->Until([] { return false; }, 0.01);
      std::this_thread::sleep_for(std::chrono::seconds(1));  // start-up's own work is done
      std::vector<double> wakes, cpu;
      for (int r = 0; r < Runs(); ++r) {
        long wakeBefore = 0;
        double runBefore = 0;
        for (auto& run : fleet) {
          wakeBefore += WakeUps(run->pid());
          runBefore += CpuOf(run->pid()).runtime;
        }
        const double start = Now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        long wakeAfter = 0;
        double runAfter = 0;
        for (auto& run : fleet) {
          wakeAfter += WakeUps(run->pid());
          runAfter += CpuOf(run->pid()).runtime;
        }
        const double wall = Now() - start;
        wakes.push_back(static_cast<double>(wakeAfter - wakeBefore) / doors / wall);
        cpu.push_back(100 * (runAfter - runBefore) / wall);
      }
      std::printf("%-7s %6d %28s %28s%s\n", lineName, doors, Show(SpreadOf(wakes), "%.3f").c_str(),
                  Show(SpreadOf(cpu), "%.4f").c_str(),
                  open == doors ? "" : ("   (" + std::to_string(open) + " in their chat)").c_str());
      std::fflush(stdout);
      for (auto& run : fleet) run->SysopKeys("\x1b");
      for (auto& run : fleet) run->Exits(10);
    }
  }
}

// The door's system calls while `burst` runs, traced with strace: the name
// and first argument of each.
std::vector<std::pair<std::string, int>> TracedCalls(DoorRun& run,
                                                     const std::function<void()>& burst) {
  std::vector<std::pair<std::string, int>> calls;
  const std::string out = "/tmp/talkdoor-bench-strace-" + std::to_string(::getpid());
  const pid_t tracer = ::fork();
  if (tracer == 0) {
    const std::string pid = std::to_string(run.pid());
    ::execlp("strace", "strace", "-q", "-o", out.c_str(), "-p", pid.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Attached once the door shows a tracer.
  const double deadline = Now() + 10;
  while (Now() < deadline) {
    const long tracerPid = StatusKb(run.pid(), "TracerPid");
    if (tracerPid > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.Until([] { return false; }, 0.3);
  burst();
  run.Until([] { return false; }, 0.3);
  ::kill(tracer, SIGINT);
  ::waitpid(tracer, nullptr, 0);
  std::istringstream lines(ReadFile(out));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos || open == 0 || line[0] == '-' || line[0] == '+') continue;
    calls.emplace_back(line.substr(0, open), std::atoi(line.c_str() + open + 1));
  }
  std::remove(out.c_str());
  return calls;
}

void CallsPerKey() {
  constexpr int kBurst = 40;
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    std::printf("\nSystem calls per key: strace is not installed\n");
    return;
  }
  std::printf(
      "\nSystem calls per echoed key (%d keys one at a time, each echoed on both sides\n"
      "before the next), traced with strace; %d runs, min / median / max. Writes by\n"
      "side (write, writev, send, sendto, sendmsg; target at most 1 per side) and all\n"
      "calls (target at most 5 on a pty or socket line).\n\n",
      kBurst, Runs());
  std::printf("%-18s %22s %22s %22s\n", "channel", "all calls/key", "caller writes/key",
              "sysop writes/key");
  static const std::set<std::string> kWrites = {"write", "writev", "send", "sendto", "sendmsg"};
  for (const Channel& channel : kChannels) {
    std::vector<double> all, caller, sysop;
    for (int r = 0; r < Runs(); ++r) {
      auto run = StartDoor(channel.line, TALKDOOR_BIN, channel.utf8);
      const pid_t pid = run->pid();
      int typed = 0;
      auto burst = [&] {
        for (int i = 0; i < kBurst; ++i) {
          double c = 0, t = 0;
          TimeKey(*run, KeyOf(channel, ++typed), c, t);
        }
      };
      burst();  // warm: the window has a line to type on
      run->CallerSends("\r");
      Settle(*run);
      const auto calls = TracedCalls(*run, burst);
      // The sysop's terminal: the door's standard input, opened again as /dev/tty.
      const std::string tty = LinkOf(pid, 0);
      long toCaller = 0, toSysop = 0;
      for (const auto& [name, fd] : calls) {
        if (!kWrites.count(name)) continue;
        const std::string link = LinkOf(pid, fd);
        ++(link == tty || link == "/dev/tty" ? toSysop : toCaller);
      }
      all.push_back(static_cast<double>(calls.size()) / kBurst);
      caller.push_back(static_cast<double>(toCaller) / kBurst);
      sysop.push_back(static_cast<double>(toSysop) / kBurst);
      run->SysopKeys("\x1b");
      run->Exits(10);
    }
    std::printf("%-18s %22s %22s %22s\n", channel.name, Show(SpreadOf(all), "%.2f").c_str(),
                Show(SpreadOf(caller), "%.2f").c_str(), Show(SpreadOf(sysop), "%.2f").c_str());
    std::fflush(stdout);
  }
}

std::string Flood(std::size_t size) {
  std::string out;
  std::uint32_t x = 1;
  while (out.size() < size) {
    x = x * 1664525u + 1013904223u;
    const std::uint32_t r = (x >> 8) % 100;
    out += r < 80 ? static_cast<char>('a' + (x >> 16) % 26) : r < 94 ? ' ' : '\r';
  }
  return out;
}

// A caller's paste of `bytes`, sent as fast as the door takes it; the
// door's CPU seconds (schedstat) until the last of it shows.
double PasteCost(CallerLine line, const std::string& bytes) {
  auto run = StartDoor(line);
  run->ScreensFollow(false);
  const double before = CpuOf(run->pid()).runtime;
  for (std::size_t at = 0; at < bytes.size(); at += 16384) {
    run->CallerFloods(bytes.substr(at, 16384), 60);
  }
  run->ScreensFollow(true);
  run->CallerSends("\rDONE");
  run->CallerSees("DONE", 120);
  const double cost = CpuOf(run->pid()).runtime - before;
  run->SysopKeys("\x1b");
  run->Exits(10);
  return cost;
}

void PasteCosts() {
  std::printf(
      "\nA caller's 1 MB paste: the door's CPU seconds until it shows, %d runs,\n"
      "min / median / max. Target: FOSSIL mode within 2 x serial mode.\n\n",
      Runs());
  const std::string paste = Flood(1 << 20);
  std::vector<double> serial, fossil;
  for (int r = 0; r < Runs(); ++r) {
    serial.push_back(PasteCost(CallerLine::kSerialPty, paste));
    fossil.push_back(PasteCost(CallerLine::kFossilPty, paste));
  }
  std::vector<double> ratio;
  for (std::size_t i = 0; i < serial.size(); ++i) ratio.push_back(fossil[i] / serial[i]);
  std::printf("  serial mode, pty   %s s\n", Show(SpreadOf(serial), "%.3f").c_str());
  std::printf("  FOSSIL mode, pty   %s s\n", Show(SpreadOf(fossil), "%.3f").c_str());
  std::printf("  FOSSIL / serial    %s\n", Show(SpreadOf(ratio), "%.2f").c_str());
  std::fflush(stdout);
}

void PeakRss() {
  std::printf(
      "\nPeak resident memory (VmHWM from /proc/<pid>/status; target < 4096 kB), with\n"
      "what of it is the door's own (from smaps_rollup: proportional share, private\n"
      "pages, anonymous memory; these of the last run). In kB.\n\n");
  std::printf("  %-30s %22s %8s %8s %8s %8s\n", "run", "VmHWM min/med/max", "VmRSS", "Pss",
              "private", "anon");
  struct Case {
    const char* name;
    const char* program;
    CallerLine line;
    std::size_t flood;
  };
  const std::vector<Case> cases = {
      {"talkdoor, 500 keys, pty", TALKDOOR_BIN, CallerLine::kSerialPty, 0},
      {"talkdoor, 1 MB flood, telnet", TALKDOOR_BIN, CallerLine::kTelnetSocket, 1 << 20},
      {"talkdoor, 1 MB flood, FOSSIL", TALKDOOR_BIN, CallerLine::kFossilPty, 1 << 20},
      {"talkdoor, 1 MB flood, pty", TALKDOOR_BIN, CallerLine::kSerialPty, 1 << 20},
      {"talkdoor, 1 MB flood, stdio", TALKDOOR_BIN, CallerLine::kStdioPty, 1 << 20},
      {"talkdoor-b, 500 keys, pty", TALKDOOR_B_BIN, CallerLine::kSerialPty, 0},
      {"talkdoor, 4 MB flood, telnet", TALKDOOR_BIN, CallerLine::kTelnetSocket, 4 << 20},
      {"talkdoor, 4 MB flood, pty", TALKDOOR_BIN, CallerLine::kSerialPty, 4 << 20},
  };
  for (const Case& c : cases) {
    std::vector<double> hwm;
    Rollup r;
    long rss = 0;
    for (int k = 0; k < Runs(); ++k) {
      auto run = std::make_unique<DoorRun>(NodeFor(c.program, c.line));
      // On stdio the door has no terminal of its own: its chat shows on the caller's side only.
      const bool stdio = c.line == CallerLine::kStdioPty;
      if (!(stdio ? run->CallerSees(kTitle, 30) : run->ChatOpen(kTitle, 30))) {
        std::fprintf(stderr, "no chat:\n%s", run->Dump().c_str());
        std::exit(1);
      }
      if (c.flood > 0) {
        const std::string flood = Flood(c.flood);
        for (std::size_t at = 0; at < flood.size(); at += 16384) {
          run->CallerFloods(flood.substr(at, 16384), 60);
        }
        run->CallerSends("\rDONE");
        run->CallerSees("DONE", 120);
      } else {
        for (int i = 1; i <= 500; ++i) {
          double t1 = 0, t2 = 0;
          TimeKey(*run, kKeys[static_cast<std::size_t>(i) % kKeys.size()], t1, t2);
          Pace(*run, i);
        }
      }
      hwm.push_back(static_cast<double>(StatusKb(run->pid(), "VmHWM")));
      rss = StatusKb(run->pid(), "VmRSS");
      r = RollupOf(run->pid());
      if (stdio) {
        run->Signal(SIGTERM);
      } else {
        run->SysopKeys("\x1b");
      }
      run->Exits(10);
    }
    std::printf("  %-30s %22s %8ld %8ld %8ld %8ld\n", c.name, Show(SpreadOf(hwm), "%.0f").c_str(),
                rss, r.pss, r.privateKb, r.anonymous);
    std::fflush(stdout);
  }
}

void Machine() {
  utsname u{};
  ::uname(&u);
  std::string cpu = "unknown";
  std::istringstream info(ReadFile("/proc/cpuinfo"));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("model name", 0) == 0) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::printf("talkdoor benchmarks: %ld CPUs (%s), Linux %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
              cpu.c_str(), u.release);
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> only(argv + 1, argv + argc);
  auto want = [&](const char* name) { return only.empty() || only.count(name) > 0; };
  ::signal(SIGPIPE, SIG_IGN);
  Machine();
  if (want("echo")) EchoLatency();
  if (want("echo") || want("attach")) AttachedEchoLatency();
  if (want("calls")) CallsPerKey();
  if (want("paste")) PasteCosts();
  if (want("rss")) PeakRss();
  if (want("idle")) IdleCpu();
  return 0;
}
