// Figures of the built door on the real machine, printed as a table: echo
// latency side by side with a plain echo through the same kind of channel,
// idle CPU of one door and of many, write calls per echoed key on each side,
// and peak memory. Started as a BBS starts the door (tests/e2e/harness.h).
//
//   talkdoor-bench [echo] [idle] [writes] [rss]     (default: all)
//   BENCH_KEYS=n            keys per channel for the latency (default 2000)
//   BENCH_IDLE_SECONDS=s    idle measurement of one door (default 60)
//   BENCH_FLEET_SECONDS=s   idle measurement of the fleet (default: as above)
//   BENCH_DOORS=n           doors in the fleet (default 100)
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

long WriteCalls(pid_t pid) {
  std::istringstream io(ReadFile("/proc/" + std::to_string(pid) + "/io"));
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("syscw:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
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
};

const std::vector<Channel> kChannels = {
    {"pty, serial mode", CallerLine::kSerialPty},
    {"pty, FOSSIL mode", CallerLine::kFossilPty},
    {"socket (fd:K)", CallerLine::kSocket},
    {"socket, --telnet", CallerLine::kTelnetSocket},
};


std::unique_ptr<DoorRun> StartDoor(CallerLine line, const std::string& program = TALKDOOR_BIN) {
  auto run = std::make_unique<DoorRun>(NodeFor(program, line));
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
bool TimeKey(DoorRun& run, char key, double& toCaller, double& toSysop) {
  const std::size_t callerMark = run.CallerBytes().size();
  const std::size_t sysopMark = run.SysopBytes().size();
  double callerAt = 0, sysopAt = 0;
  const double start = Now();
  run.CallerSends(std::string(1, key));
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

// Both sides have been quiet for a while: what a key set off is done.
void Settle(DoorRun& run) {
  std::size_t caller = run.CallerBytes().size(), sysop = run.SysopBytes().size();
  double quietSince = Now();
  run.Until(
      [&] {
        if (run.CallerBytes().size() != caller || run.SysopBytes().size() != sysop) {
          caller = run.CallerBytes().size();
          sysop = run.SysopBytes().size();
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

// --- the sections -----------------------------------------------------------

void EchoLatency() {
  const int keys = static_cast<int>(EnvNumber("BENCH_KEYS", 2000));
  std::printf(
      "\nEcho latency: a caller key in, its echo out, %d keys per channel, the door\n"
      "and a plain echo process through the same kind of channel, key by key in turn.\n"
      "Times in microseconds; target p99 < 1000 and door/plain <= 1.5.\n\n",
      keys);
  std::printf("%-18s %-7s %9s %9s %9s %9s %8s %8s\n", "channel", "side", "door p50", "door p99",
              "plain p50", "plain p99", "x p50", "x p99");
  for (const Channel& channel : kChannels) {
    auto door = StartDoor(channel.line);
    auto plain = StartPlainEcho(channel.line);
    door->ScreensFollow(false);
    plain->ScreensFollow(false);
    Figures d, p;
    const CpuTime doorBefore = CpuOf(door->pid()), plainBefore = CpuOf(plain->pid());
    for (int i = 1; i <= keys; ++i) {
      const char key = kKeys[static_cast<std::size_t>(i) % kKeys.size()];
      double c = 0, s = 0;
      if (!TimeKey(*door, key, c, s)) {
        const std::string& bytes = door->CallerBytes();
        std::fprintf(
            stderr, "no echo of '%c' from the door (key %d); the caller's line ends %s\n%s", key, i,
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
    // Run time per key, the pacing keys of the door included.
    const double doorCpu = (CpuOf(door->pid()).runtime - doorBefore.runtime) / keys * 1e6;
    const double plainCpu = (CpuOf(plain->pid()).runtime - plainBefore.runtime) / keys * 1e6;
    for (int side = 0; side < 2; ++side) {
      const std::vector<double>& dv = side == 0 ? d.caller : d.sysop;
      const std::vector<double>& pv = side == 0 ? p.caller : p.sysop;
      const double d50 = Percentile(dv, 0.5) * 1e6, d99 = Percentile(dv, 0.99) * 1e6;
      const double p50 = Percentile(pv, 0.5) * 1e6, p99 = Percentile(pv, 0.99) * 1e6;
      std::printf("%-18s %-7s %9.0f %9.0f %9.0f %9.0f %8.2f %8.2f", side == 0 ? channel.name : "",
                  side == 0 ? "caller" : "sysop", d50, d99, p50, p99, d50 / p50, d99 / p99);
      if (side == 0) std::printf("   cpu/key %3.0f vs %3.0f", doorCpu, plainCpu);
      std::printf("\n");
    }
    std::fflush(stdout);
    door->SysopKeys("\x1b");
    door->Exits(10);
  }
}

void IdleCpu() {
  const double seconds = EnvNumber("BENCH_IDLE_SECONDS", 60);
  const double fleetSeconds = EnvNumber("BENCH_FLEET_SECONDS", seconds);
  const int doors = static_cast<int>(EnvNumber("BENCH_DOORS", 100));
  std::printf(
      "\nIdle CPU: doors in their chat with nobody typing (utime+stime from\n"
      "/proc/<pid>/stat; schedstat's run time in brackets, finer).\n\n");

  {
    auto run = StartDoor(CallerLine::kSerialPty);
    run->Until([] { return false; }, 1);  // start-up's own work is done
    const CpuTime before = CpuOf(run->pid());
    const double start = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const CpuTime after = CpuOf(run->pid());
    const double wall = Now() - start;
    std::printf("  1 door, %4.0f s:   %7.4f %% of a core  [%7.4f %%]   target < 0.1 %%\n", wall,
                100 * (after.ticks - before.ticks) / wall,
                100 * (after.runtime - before.runtime) / wall);
    run->SysopKeys("\x1b");
    run->Exits(10);
  }
  {
    std::vector<std::unique_ptr<DoorRun>> fleet;
    for (int i = 1; i <= doors; ++i) {
      fleet.push_back(std::make_unique<DoorRun>(
          NodeFor(TALKDOOR_BIN, i % 2 ? CallerLine::kSerialPty : CallerLine::kTelnetSocket,
                  std::to_string(i))));
    }
    int open = 0;
    for (auto& run : fleet) open += run->ChatOpen(kTitle, 60) ? 1 : 0;
    for (auto& run : fleet) run->Until([] { return false; }, 0.02);
    std::vector<CpuTime> before;
    for (auto& run : fleet) before.push_back(CpuOf(run->pid()));
    const double start = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(fleetSeconds));
    double ticks = 0, runtime = 0;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
      const CpuTime after = CpuOf(fleet[i]->pid());
      ticks += after.ticks - before[i].ticks;
      runtime += after.runtime - before[i].runtime;
    }
    const double wall = Now() - start;
    std::printf(
        "%3d doors, %4.0f s:   %7.4f %% of a core  [%7.4f %%]   target < 5 %% (%d of %d in "
        "their chat; half on ptys, half on telnet sockets)\n",
        doors, wall, 100 * ticks / wall, 100 * runtime / wall, open, doors);
    for (auto& run : fleet) run->SysopKeys("\x1b");
    for (auto& run : fleet) run->Exits(10);
  }
  std::fflush(stdout);
}

// Counts the door's write calls by descriptor while `burst` runs, with strace.
std::map<int, long> TracedWrites(DoorRun& run, const std::function<void()>& burst) {
  std::map<int, long> counts;
  const std::string out = "/tmp/talkdoor-bench-strace-" + std::to_string(::getpid());
  const pid_t tracer = ::fork();
  if (tracer == 0) {
    const std::string pid = std::to_string(run.pid());
    ::execlp("strace", "strace", "-q", "-f", "-e",
             "trace=write,writev,send,sendto,sendmsg,pwrite64", "-o", out.c_str(), "-p",
             pid.c_str(), static_cast<char*>(nullptr));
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
    if (open == std::string::npos) continue;
    ++counts[std::atoi(line.c_str() + open + 1)];
  }
  std::remove(out.c_str());
  return counts;
}

void WritesPerKey() {
  constexpr int kBurst = 40;
  const bool haveStrace = std::system("command -v strace >/dev/null 2>&1") == 0;
  std::printf(
      "\nWrite calls per echoed key (%d keys one at a time, each echoed on both sides\n"
      "before the next): by side from strace (write, writev, send, sendto, sendmsg),\n"
      "and /proc/<pid>/io syscw, which counts write() but not send() on a socket.\n"
      "Target: at most 1 per side.\n\n",
      kBurst);
  std::printf("%-18s %10s %12s %12s\n", "channel", "syscw/key", "caller/key", "sysop/key");
  for (const Channel& channel : kChannels) {
    auto run = StartDoor(channel.line);
    const pid_t pid = run->pid();
    int typed = 0;
    auto burst = [&] {
      for (int i = 0; i < kBurst; ++i) {
        double c = 0, s = 0;
        TimeKey(*run, kKeys[static_cast<std::size_t>(++typed) % kKeys.size()], c, s);
      }
    };
    // Warm: the window has a line to type on.
    burst();
    run->CallerSends("\r");
    Settle(*run);
    const long before = WriteCalls(pid);
    burst();
    const long after = WriteCalls(pid);
    run->CallerSends("\r");
    Settle(*run);
    std::string bySide = "   (no strace)";
    if (haveStrace) {
      const std::map<int, long> counts = TracedWrites(*run, burst);
      // The sysop's terminal: the door's standard input, opened again as /dev/tty.
      const std::string tty = LinkOf(pid, 0);
      long caller = 0, sysop = 0;
      for (const auto& [fd, n] : counts) {
        const std::string link = LinkOf(pid, fd);
        (link == tty || link == "/dev/tty" ? sysop : caller) += n;
      }
      char text[64];
      std::snprintf(text, sizeof text, " %12.2f %12.2f", static_cast<double>(caller) / kBurst,
                    static_cast<double>(sysop) / kBurst);
      bySide = text;
    }
    std::printf("%-18s %10.2f%s\n", channel.name, static_cast<double>(after - before) / kBurst,
                bySide.c_str());
    std::fflush(stdout);
    run->SysopKeys("\x1b");
    run->Exits(10);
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

void PeakRss() {
  std::printf(
      "\nPeak resident memory (VmHWM from /proc/<pid>/status; target < 4096 kB), with\n"
      "what of it is the door's own (from smaps_rollup: proportional share, private\n"
      "pages, anonymous memory). In kB.\n\n");
  std::printf("  %-30s %8s %8s %8s %8s %8s\n", "run", "VmHWM", "VmRSS", "Pss", "private", "anon");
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
      {"talkdoor-b, 500 keys, pty", TALKDOOR_B_BIN, CallerLine::kSerialPty, 0},
      {"talkdoor, 4 MB flood, telnet", TALKDOOR_BIN, CallerLine::kTelnetSocket, 4 << 20},
      {"talkdoor, 4 MB flood, pty", TALKDOOR_BIN, CallerLine::kSerialPty, 4 << 20},
  };
  for (const Case& c : cases) {
    auto run = std::make_unique<DoorRun>(NodeFor(c.program, c.line));
    if (!run->ChatOpen(kTitle, 30)) {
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
    const Rollup r = RollupOf(run->pid());
    std::printf("  %-30s %8ld %8ld %8ld %8ld %8ld\n", c.name, StatusKb(run->pid(), "VmHWM"),
                StatusKb(run->pid(), "VmRSS"), r.pss, r.privateKb, r.anonymous);
    std::fflush(stdout);
    run->SysopKeys("\x1b");
    run->Exits(10);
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
  if (want("writes")) WritesPerKey();
  if (want("rss")) PeakRss();
  if (want("idle")) IdleCpu();
  return 0;
}
