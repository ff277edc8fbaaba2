// Figures of the built door on the real machine, printed as tables: echo
// latency side by side with a plain echo through the same kind of channel
// and with tmux and BSD talk as peers, system calls per echoed key, the cost of a caller's paste in
// FOSSIL and serial mode, peak memory, and idle wake-ups and CPU of 1, 100 and 500 doors. Started
// as a BBS starts the door (tests/e2e/harness.h). Each figure is given as min / median / max of
// BENCH_RUNS runs.
//
//   talkdoor-bench [echo] [channels] [attach] [peers] [paced] [calls] [pages] [paste] [rss] [idle]
//                  (default: all; channels, attach, peers: only that part of echo;
//                  paced: channels and attach again with the keys as people type them)
//   BENCH_RUNS=n            runs of each figure (default 3)
//   BENCH_KEYS=n            keys per channel and run for the latency (default 1000)
//   BENCH_IDLE_SECONDS=s    one idle interval (default 10)
//   BENCH_FLEETS=a,b,c      idle fleet sizes (default 1,100,500)
//   BENCH_CHANNEL=name      the echo section on that channel only ("pty, serial mode")
//   BENCH_GAP_MS=ms         the echo sections' keys that far apart (default 0: back to back)
//   BENCH_GAPS_MS=a,b       the paced section's gaps (default 20,100)
//   BENCH_PACED_KEYS=n      keys per channel and run in the paced section (default 300)
//   BENCH_PAGES_KEYS=n      keys per channel in the pages section (default 100)
//   BENCH_DOOR=program      run in the door's place in the echo and paste sections
//                           (the attach client stays talkdoor), with the door's arguments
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
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/channels.h"
#include "bench/measure.h"
#include "bench/sections.h"
#include "bench/sides.h"
#include "tests/e2e/harness.h"

namespace bench {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;
using e2e::NodeFor;

// Memory figures of one process in kB. pss and anonymous start at -1, so a line that was not found
// can be told from a real 0; privateKb starts at 0 because it is added up from two lines.
struct Rollup {
  long pss = -1, privateKb = 0, anonymous = -1;
};

// Reads the kernel's ready-made totals over all mappings instead of adding up smaps. The process
// must still be running: without the file no line matches and the starting values come back.
Rollup RollupOf(pid_t pid) {
  Rollup r;
  std::istringstream rollup(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(rollup, line);) {
    // Worked out for each line before its name is known, also for the address range that heads the
    // file; the number counts only when one of the prefixes below matches.
    const long kb = std::atol(line.c_str() + line.find(':') + 1);
    if (line.rfind("Pss:", 0) == 0) r.pss = kb;
    // Private pages are the clean and the dirty ones together: 120 kB clean and 300 kB dirty give
    // 420.
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      r.privateKb += kb;
    }
    if (line.rfind("Anonymous:", 0) == 0) r.anonymous = kb;
  }
  return r;
}

// The count runs from the start of the process, so callers take the difference of two readings. A
// missing file or line gives 0.
long WakeUps(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    // The match must be at the start of the line, which keeps out nonvoluntary_ctxt_switches; 24
    // is the length of the prefix with its colon.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  }
  return 0;
}

// Splits the list at commas and drops parts that are not a positive number: "1,x,100" gives 1 and
// 100. An unset or empty variable gives the default; a list with no usable part gives no fleets,
// and IdleCpu then prints only its heading.
std::vector<int> FleetSizes() {
  std::vector<int> sizes;
  const char* text = std::getenv("BENCH_FLEETS");
  std::istringstream list(text && *text ? text : "1,100,500");
  for (std::string part; std::getline(list, part, ',');) {
    if (std::atoi(part.c_str()) > 0) sizes.push_back(std::atoi(part.c_str()));
  }
  return sizes;
}

// Starts a whole fleet on one kind of line, lets it come to rest, then reads every door's counters
// before and after each interval. The same doors serve all intervals of a row, so start-up is paid
// once and stays out of the figures.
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
        // Each door of the fleet gets a number of its own, from 1 up, so that they can run side by
        // side. TALKDOOR_BIN is used directly here, so BENCH_DOOR has no effect on this section.
        fleet.push_back(std::make_unique<DoorRun>(NodeFor(TALKDOOR_BIN, line, std::to_string(i))));
      }
      int open = 0;
      // Counts the doors whose chat opened within 60 s. A shortfall does not stop the section; it
      // is noted at the end of the row.
      for (auto& run : fleet) open += run->ChatOpen(kTitle, 60) ? 1 : 0;
      // The condition never holds, so each door just gets its 0.01 s of the harness's waiting.
      for (auto& run : fleet) run->Until([] { return false; }, 0.01);
      std::this_thread::sleep_for(std::chrono::seconds(1));  // start-up's own work is done
      std::vector<double> wakes, cpu;
      for (int r = 0; r < Runs(); ++r) {
        long wakeBefore = 0;
        double runBefore = 0;
        // Both sweeps visit the doors in the same order, so each door's two readings lie about one
        // interval apart even when reading 500 of them takes a while.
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
        // The time that really passed, second sweep included, is the divisor, not the seconds
        // asked for.
        const double wall = Now() - start;
        // For example, 500 more switches over 500 doors in 10 s are 500 / 500 / 10 = 0.1 per door
        // and second.
        wakes.push_back(static_cast<double>(wakeAfter - wakeBefore) / doors / wall);
        // Not divided by the number of doors: 0.05 s of run time in 10 s is 0.5 % of a core for
        // the whole fleet.
        cpu.push_back(100 * (runAfter - runBefore) / wall);
      }
      std::printf("%-7s %6d %28s %28s%s\n", lineName, doors, Show(SpreadOf(wakes), "%.3f").c_str(),
                  Show(SpreadOf(cpu), "%.4f").c_str(),
                  open == doors ? "" : ("   (" + std::to_string(open) + " in their chat)").c_str());
      std::fflush(stdout);
      // Escape ends each chat. All doors get it before the first is waited for, so they shut down
      // side by side and not one after another.
      for (auto& run : fleet) run->SysopKeys("\x1b");
      for (auto& run : fleet) run->Exits(10);
    }
  }
}

struct Call {
  std::string name;
  int fd;
  bool refused;  // EAGAIN
};
using Calls = std::vector<Call>;

// The system calls of each of `pids` while `burst` runs on `chat`, traced
// with strace: the name and first argument of each, and whether it was
// refused with EAGAIN.
std::vector<Calls> TracedCalls(Sides& chat, const std::vector<pid_t>& pids,
                               const std::function<void()>& burst) {
  std::vector<pid_t> tracers;
  std::vector<std::string> outs;
  for (const pid_t traced : pids) {
    outs.push_back("/tmp/talkdoor-bench-strace-" + std::to_string(::getpid()) + "-" +
                   std::to_string(traced));
    const pid_t tracer = ::fork();
    if (tracer == 0) {
      const std::string pid = std::to_string(traced);
      ::execlp("strace", "strace", "-q", "-o", outs.back().c_str(), "-p", pid.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    tracers.push_back(tracer);
  }
  // Attached once each shows a tracer.
  const double deadline = Now() + 10;
  for (const pid_t traced : pids) {
    while (Now() < deadline && StatusKb(traced, "TracerPid") <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  chat.Until([] { return false; }, 0.3);
  burst();
  chat.Until([] { return false; }, 0.3);
  std::vector<Calls> traced;
  for (std::size_t k = 0; k < tracers.size(); ++k) {
    ::kill(tracers[k], SIGINT);
    ::waitpid(tracers[k], nullptr, 0);
    Calls calls;
    std::istringstream lines(ReadFile(outs[k]));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t open = line.find('(');
      if (open == std::string::npos || open == 0 || line[0] == '-' || line[0] == '+') continue;
      calls.push_back({line.substr(0, open), std::atoi(line.c_str() + open + 1),
                       line.find(" EAGAIN ") != std::string::npos});
    }
    std::remove(outs[k].c_str());
    traced.push_back(std::move(calls));
  }
  return traced;
}

// The calls counted as writes. Output made through another call would show only in the total.
const std::set<std::string> kWrites = {"write", "writev", "send", "sendto", "sendmsg"};

// The door on stdio with the sysop attached: its calls per key typed on
// either side, its writes to the caller (standard output) and to the attach
// socket, and the attach client's calls and writes beside them.
void AttachedCallsPerKey(int burstKeys) {
  std::vector<double> all, caller, sysop, clientAll, clientWrites;
  for (int r = 0; r < Runs(); ++r) {
    AttachedSides chat(true);
    const pid_t door = chat.run().pid(), client = chat.client().pid();
    int typed = 0;
    auto burst = [&] {
      for (int i = 0; i < burstKeys; ++i) {
        const std::string key(1, kKeys[static_cast<std::size_t>(++typed) % kKeys.size()]);
        for (const Side from : {kCaller, kSysop}) {
          double c = 0, t = 0;
          TimeKey(chat, from, key, c, t);
        }
      }
    };
    burst();  // warm: both windows have a line to type on
    chat.Type(kCaller, "\r");
    chat.Type(kSysop, "\r");
    Settle(chat);
    const std::vector<Calls> calls = TracedCalls(chat, {door, client}, burst);
    const std::string stdio = LinkOf(door, 1);
    long toCaller = 0, toSysop = 0, clientWrote = 0;
    for (const auto& [name, fd, refused] : calls[0]) {
      if (!kWrites.count(name)) continue;
      const std::string link = LinkOf(door, fd);
      if (link == stdio) ++toCaller;
      if (link.rfind("socket:", 0) == 0) ++toSysop;
    }
    for (const auto& [name, fd, refused] : calls[1]) clientWrote += kWrites.count(name) ? 1 : 0;
    const double keys = 2.0 * burstKeys;
    all.push_back(static_cast<double>(calls[0].size()) / keys);
    caller.push_back(static_cast<double>(toCaller) / keys);
    sysop.push_back(static_cast<double>(toSysop) / keys);
    clientAll.push_back(static_cast<double>(calls[1].size()) / keys);
    clientWrites.push_back(static_cast<double>(clientWrote) / keys);
  }
  std::printf("%-18s %22s %22s %22s\n", "stdio, --attach", Show(SpreadOf(all), "%.2f").c_str(),
              Show(SpreadOf(caller), "%.2f").c_str(), Show(SpreadOf(sysop), "%.2f").c_str());
  std::printf("%-18s attach client: all calls/key %s, writes/key %s\n", "",
              Show(SpreadOf(clientAll), "%.2f").c_str(),
              Show(SpreadOf(clientWrites), "%.2f").c_str());
  std::fflush(stdout);
}

// A caller's line read at 960 bytes a second (a 9600 bps modem, the
// socket's buffer small as a modem's) while the sysop pastes 1000 letters:
// the door's writes to the line until the caller has seen the paste, and
// how many of them the line refused (EAGAIN).
void SlowLineSends() {
  std::vector<double> sends, refusedShare;
  std::string paste;
  for (int i = 0; paste.size() < 996; ++i) paste += i % 6 == 5 ? ' ' : kKeys[i % kKeys.size()];
  paste += "DONE";  // its end, which the text before it never shows
  for (int r = 0; r < Runs(); ++r) {
    Node node = e2e::NodeFor(DoorProgram(), CallerLine::kSocket);
    node.lineBuffer = 4096;
    DoorRun run(node);
    if (!run.ChatOpen(kTitle, 30)) {
      std::fprintf(stderr, "the door's chat did not open:\n%s", run.Dump().c_str());
      std::exit(1);
    }
    DoorSides chat(run);
    run.CallerReadsAt(960);
    const Calls calls = TracedCalls(chat, {run.pid()}, [&] {
      run.SysopKeys(paste);
      run.CallerSees("DONE", 60);
    })[0];
    long toLine = 0, refused = 0;
    for (const auto& [name, fd, wasRefused] : calls) {
      if (!kWrites.count(name) || LinkOf(run.pid(), fd).rfind("socket:", 0) != 0) continue;
      ++toLine;
      refused += wasRefused ? 1 : 0;
    }
    sends.push_back(static_cast<double>(toLine));
    refusedShare.push_back(
        toLine > 0 ? 100.0 * static_cast<double>(refused) / static_cast<double>(toLine) : 0);
    run.CallerReadsAt(0);
    run.SysopKeys("\x1b");
    run.Exits(10);
  }
  std::printf("%-18s writes to the line %s, refused %s %%\n", "slow line, paste",
              Show(SpreadOf(sends), "%.0f").c_str(), Show(SpreadOf(refusedShare), "%.0f").c_str());
  std::fflush(stdout);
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
      "calls (target at most 5 on a pty or socket line); the caller types, on the\n"
      "last row the sysop on the door's terminal. On stdio with --attach, %d\n"
      "keys from each side in turn, per key of either side; the sysop's writes are\n"
      "those to the attach socket, and the attach client's own calls are beside it.\n"
      "Last, a caller's line read at 960 bytes a second while the sysop pastes 1000\n"
      "letters: the door's writes to it, and the share the line refused (EAGAIN).\n\n",
      kBurst, Runs(), kBurst);
  std::printf("%-18s %22s %22s %22s\n", "channel", "all calls/key", "caller writes/key",
              "sysop writes/key");
  // The caller types on every channel; last, the sysop on the door's own
  // terminal, the caller on a pty.
  std::vector<std::pair<Channel, Side>> rows;
  for (const Channel& channel : kChannels) rows.emplace_back(channel, kCaller);
  rows.emplace_back(Channel{"pty, sysop keys", CallerLine::kSerialPty}, kSysop);
  for (const auto& [channel, from] : rows) {
    std::vector<double> all, caller, sysop;
    for (int r = 0; r < Runs(); ++r) {
      auto run = StartDoor(channel.line, TALKDOOR_BIN, channel.utf8);
      const pid_t pid = run->pid();
      DoorSides chat(*run);
      int typed = 0;
      auto burst = [&] {
        for (int i = 0; i < kBurst; ++i) {
          double c = 0, t = 0;
          TimeKey(chat, from, KeyOf(channel, ++typed), c, t);
        }
      };
      burst();  // warm: the window has a line to type on
      chat.Type(from, "\r");
      Settle(chat);
      const Calls calls = TracedCalls(chat, {pid}, burst)[0];
      // The sysop's terminal: the door's standard input, opened again as /dev/tty.
      const std::string tty = LinkOf(pid, 0);
      long toCaller = 0, toSysop = 0;
      for (const auto& [name, fd, refused] : calls) {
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
  AttachedCallsPerKey(kBurst);
  SlowLineSends();
}

// Repeatable text of about 80 % letters, 14 % spaces and 6 % returns. The generator starts from 1
// each time, so equal sizes give equal bytes and a shorter flood is the beginning of a longer one.
std::string Flood(std::size_t size) {
  std::string out;
  std::uint32_t x = 1;
  while (out.size() < size) {
    // Unsigned arithmetic wraps at 32 bits by definition. The first step gives x = 1015568748, so
    // r is 65, a letter, and (x >> 16) % 26 is 0: the text begins with 'a'.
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
  // Read once the chat is open, so start-up is not part of the cost.
  const double before = CpuOf(run->pid()).runtime;
  // 1 MB goes out in 64 pieces of 16384 bytes, each with its own limit of 60 s.
  for (std::size_t at = 0; at < bytes.size(); at += 16384) {
    run->CallerFloods(bytes.substr(at, 16384), 60);
  }
  run->ScreensFollow(true);
  // Flood makes only lower-case letters, spaces and returns, so an upper-case DONE cannot come
  // from the paste. It is sent last, so seeing it means the door has worked through what came
  // before.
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
  // One text for both modes and all runs, so the ratio compares equal work.
  const std::string paste = Flood(1 << 20);
  std::vector<double> serial, fossil;
  // The modes take turns within a run, so a slow spell of the machine tends to hit both halves of
  // a pair.
  for (int r = 0; r < Runs(); ++r) {
    serial.push_back(PasteCost(CallerLine::kSerialPty, paste));
    fossil.push_back(PasteCost(CallerLine::kFossilPty, paste));
  }
  std::vector<double> ratio;
  // Ratios are formed pair by pair and summed up afterwards: 0.10 and 0.20 s against 0.15 and 0.40
  // s give 1.5 and 2.0. The printed median can therefore differ from the ratio of the two medians.
  for (std::size_t i = 0; i < serial.size(); ++i) ratio.push_back(fossil[i] / serial[i]);
  std::printf("  serial mode, pty   %s s\n", Show(SpreadOf(serial), "%.3f").c_str());
  std::printf("  FOSSIL mode, pty   %s s\n", Show(SpreadOf(fossil), "%.3f").c_str());
  std::printf("  FOSSIL / serial    %s\n", Show(SpreadOf(ratio), "%.2f").c_str());
  std::fflush(stdout);
}

// The door on stdio with the sysop attached, and beside it the attach
// client: 500 keys from each side in turn, or a caller's 1 MB flood.
void AttachedPeakRss() {
  for (const bool flood : {false, true}) {
    std::vector<double> door, client;
    Rollup r;
    long rss = 0;
    for (int k = 0; k < Runs(); ++k) {
      AttachedSides chat(true);
      if (flood) {
        const std::string bytes = Flood(1 << 20);
        for (std::size_t at = 0; at < bytes.size(); at += 16384) {
          chat.run().CallerFloods(bytes.substr(at, 16384), 60);
        }
        chat.Type(kCaller, "\rDONE");
        chat.Until([&] { return chat.Seen(kSysop).find("DONE") != std::string::npos; }, 120);
      } else {
        for (int i = 1; i <= 500; ++i) {
          const std::string key(1, kKeys[static_cast<std::size_t>(i) % kKeys.size()]);
          for (const Side from : {kCaller, kSysop}) {
            double t1 = 0, t2 = 0;
            TimeKey(chat, from, key, t1, t2);
          }
          Pace(chat, i, true);
        }
      }
      door.push_back(static_cast<double>(StatusKb(chat.run().pid(), "VmHWM")));
      client.push_back(static_cast<double>(StatusKb(chat.client().pid(), "VmHWM")));
      rss = StatusKb(chat.run().pid(), "VmRSS");
      r = RollupOf(chat.run().pid());
      chat.Type(kSysop, "\x1b");
      chat.run().Exits(10);
    }
    std::printf("  %-30s %22s %8ld %8ld %8ld %8ld\n",
                flood ? "talkdoor, 1 MB flood, attached" : "talkdoor, 500 keys, attached",
                Show(SpreadOf(door), "%.0f").c_str(), rss, r.pss, r.privateKb, r.anonymous);
    std::printf("  %-30s %22s\n", "  its attach client", Show(SpreadOf(client), "%.0f").c_str());
    std::fflush(stdout);
  }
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
        DoorSides chat(*run);
        for (int i = 1; i <= 500; ++i) {
          double t1 = 0, t2 = 0;
          TimeKey(chat, kCaller, std::string(1, kKeys[static_cast<std::size_t>(i) % kKeys.size()]),
                  t1, t2);
          Pace(chat, i, false);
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
  AttachedPeakRss();
}

void Machine() {
  // Zeroed first, so the release prints as an empty string if uname fails.
  utsname u{};
  ::uname(&u);
  std::string cpu = "unknown";
  std::istringstream info(ReadFile("/proc/cpuinfo"));
  for (std::string line; std::getline(info, line);) {
    // /proc/cpuinfo repeats this line for each CPU and the first is enough; + 2 skips the colon
    // and the space. Where the kernel gives no such line, the name stays "unknown".
    if (line.rfind("model name", 0) == 0) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::printf("talkdoor benchmarks: %ld CPUs (%s), Linux %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
              cpu.c_str(), u.release);
}

}  // namespace bench

int main(int argc, char** argv) {
  std::set<std::string> only(argv + 1, argv + argc);
  auto want = [&](const char* name) { return only.empty() || only.count(name) > 0; };
  ::signal(SIGPIPE, SIG_IGN);
  bench::Machine();
  if (want("echo") || want("channels")) bench::EchoLatency();
  if (want("echo") || want("attach")) bench::AttachedEchoLatency();
  if (want("echo") || want("peers")) bench::PeersLatency();
  if (want("paced")) bench::PacedEchoLatency();
  if (want("calls")) bench::CallsPerKey();
  if (want("pages")) bench::PagesPerKey();
  if (want("paste")) bench::PasteCosts();
  if (want("rss")) bench::PeakRss();
  if (want("idle")) bench::IdleCpu();
  return 0;
}
