// echo: the door's echo latency and CPU per key beside a plain echo through
// the same kind of channel, key by key in turn, and beside the floor echo
// (the door's waiting and writing with none of its work) on each channel;
// on stdio with --attach also with a stalled watcher beside the sysop.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/channels.h"
#include "bench/measure.h"
#include "bench/sections.h"
#include "bench/sides.h"

namespace bench {
namespace {

struct EchoRun {
  Measured door, plain;
  // The floor echo (plain-echo --like-door): the door's waiting and writing
  // without its work; not run beside the door on stdio with --attach.
  Measured floor;
};

EchoRun OneEchoRun(const Channel& channel, int keys) {
  auto doorRun = StartDoor(channel.line, TALKDOOR_BIN, channel.utf8);
  auto plainRun = StartPlainEcho(channel.line);
  auto floorRun = StartPlainEcho(channel.line, {"--like-door"});
  for (e2e::DoorRun* run : {doorRun.get(), plainRun.get(), floorRun.get()}) {
    run->ScreensFollow(false);
  }
  DoorSides door(*doorRun), plain(*plainRun), floor(*floorRun);
  EchoRun run;
  Timed timed[] = {{door, run.door, "the door"},
                   {plain, run.plain, "the plain echo"},
                   {floor, run.floor, "the floor echo"}};
  for (Timed& t : timed) t.before = RuntimeOf(t.chat.Processes());
  for (int i = 1; i <= keys; ++i) {
    const std::string key = KeyOf(channel, i);
    if (!TimeInTurn(timed, std::size(timed), i, kCaller, key)) std::exit(1);
    // All get the same keys, so all do the same work per key.
    if (PacesAfter(i)) WaitTheGap();
    for (Timed& t : timed) Pace(t.chat, i, false);
  }
  // Run time per key received, the pacing keys included.
  const int received = keys + PacingKeys(keys);
  for (Timed& t : timed) t.into.cpu = (RuntimeOf(t.chat.Processes()) - t.before) / received * 1e6;
  doorRun->SysopKeys("\x1b");
  doorRun->Exits(10);
  return run;
}

template <typename Run>
void PrintDoorCpu(const std::vector<Run>& runs) {
  PrintCpuRow(
      "door", "door / plain echo", runs, [](const Run& r) { return r.door.cpu; },
      [](const Run& r) { return r.door.cpu / r.plain.cpu; });
}

// The floor echo's rows under a channel's: its latency against the plain
// echo's, the door's against its own, and its CPU per key.
void PrintFloor(const std::vector<EchoRun>& runs) {
  for (const Side to : {kCaller, kSysop}) {
    PrintLatencyRow(to == kCaller ? "  floor" : "", to == kCaller ? "caller" : "sysop", runs,
                    [to](const EchoRun& r) { return Compare(r.floor, r.plain, kCaller, to); });
  }
  for (const Side to : {kCaller, kSysop}) {
    PrintLatencyRow(to == kCaller ? "  door / floor" : "", to == kCaller ? "caller" : "sysop", runs,
                    [to](const EchoRun& r) { return Compare(r.door, r.floor, kCaller, to); });
  }
  PrintCpuRow(
      "floor", "floor / plain echo", runs, [](const EchoRun& r) { return r.floor.cpu; },
      [](const EchoRun& r) { return r.floor.cpu / r.plain.cpu; });
  PrintCpuRow(
      "door", "door / floor", runs, [](const EchoRun& r) { return r.door.cpu; },
      [](const EchoRun& r) { return r.door.cpu / r.floor.cpu; });
}

}  // namespace

void EchoLatency() {
  const int keys = Keys();
  // Keys as far apart as people type find the door cold: its latency target
  // is 1.2 x there, 1.15 x back to back.
  const char* const latencyTarget = GapSeconds() > 0 ? "1.2" : "1.15";
  std::printf(
      "\nEcho latency%s: a caller key in, its echo out, %d keys per channel and run, the\n"
      "door and a plain echo process through the same kind of channel, key by key in\n"
      "turn; %d runs, min / median / max. Times in microseconds; x = door / plain echo;\n"
      "targets: x p50 <= %s on every channel and side, CPU per key <= 1.5 x.\n"
      "Beside them, timed in the same turns, the floor echo (plain-echo --like-door:\n"
      "the door's poll() and its writes per key, none of its work): its rows give\n"
      "floor p50 / p99 and x = floor / plain echo; door / floor rows give the door's\n"
      "p50 / p99 and x = door / floor.\n\n",
      PacedTitle().c_str(), keys, Runs(), latencyTarget);
  std::printf("%-18s %-7s %20s %20s %20s %20s\n", "channel", "side", "door p50", "door p99",
              "x p50", "x p99");
  const char* only = std::getenv("BENCH_CHANNEL");
  for (const Channel& channel : kChannels) {
    if (only != nullptr && only != std::string(channel.name)) continue;
    std::vector<EchoRun> runs;
    for (int r = 0; r < Runs(); ++r) runs.push_back(OneEchoRun(channel, keys));
    for (const Side to : {kCaller, kSysop}) {
      PrintLatencyRow(to == kCaller ? channel.name : "", to == kCaller ? "caller" : "sysop", runs,
                      [to](const EchoRun& r) { return Compare(r.door, r.plain, kCaller, to); });
    }
    PrintDoorCpu(runs);
    PrintFloor(runs);
  }
}

namespace {

// The median key's pages of each kind, and their sum last.
std::vector<double> MedianPages(const Measured& m) {
  std::vector<double> pages;
  double total = 0;
  for (const std::vector<double>& kb : m.pages.kb) {
    pages.push_back(Percentile(kb, 0.5) / 4);
    total += pages.back();
  }
  pages.push_back(total);
  return pages;
}

void PrintPages(const char* label, const char* who, const std::vector<double>& pages) {
  std::printf("%-18s %-6s", label, who);
  for (const double n : pages) std::printf(" %8.1f", n);
  std::printf("\n");
}

}  // namespace

void PagesPerKey() {
  const int keys = static_cast<int>(EnvNumber("BENCH_PAGES_KEYS", 100));
  std::printf(
      "\nPages touched per echoed key%s: 4 kB pages a key's work touched (their referenced\n"
      "bits cleared before it, read once the process sleeps again), %d keys per channel and\n"
      "run, the door, the floor echo and the plain echo in turn; the median key's pages of\n"
      "each kind of mapping, in the run of %d that counted most: the kernel's own page aging\n"
      "clears the same bits at times, which only ever lowers a count. Kinds: the program's\n"
      "code, libraries' code (and the vDSO), read-only data, stack, heap and other data (the\n"
      "programs' own and anonymous); all: their sum.\n\n",
      PacedTitle().c_str(), keys, Runs());
  std::printf("%-18s %-6s", "channel", "");
  for (const char* kind : kPageKinds) std::printf(" %8s", kind);
  std::printf(" %8s\n", "all");
  const char* only = std::getenv("BENCH_CHANNEL");
  CountPagesTouched(true);
  for (const Channel& channel : kChannels) {
    if (only != nullptr && only != std::string(channel.name)) continue;
    std::vector<double> most[3];
    for (int r = 0; r < Runs(); ++r) {
      const EchoRun run = OneEchoRun(channel, keys);
      const Measured* measured[] = {&run.door, &run.floor, &run.plain};
      for (int who = 0; who < 3; ++who) {
        const std::vector<double> pages = MedianPages(*measured[who]);
        if (most[who].empty() || pages.back() > most[who].back()) most[who] = pages;
      }
    }
    PrintPages(channel.name, "door", most[0]);
    PrintPages("", "floor", most[1]);
    PrintPages("", "plain", most[2]);
  }
  CountPagesTouched(false);
}

namespace {

// `talkdoor --list` in `dir`: whether its door still has a watcher.
bool StillWatched(const std::string& dir) {
  const std::string command = "cd '" + dir + "' && '" TALKDOOR_BIN "' --list";
  FILE* list = ::popen(command.c_str(), "r");
  if (list == nullptr) return false;
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, list) != nullptr) text += buf;
  ::pclose(list);
  return text.find("watching") != std::string::npos;
}

// A sysop watching beside the typing one whose client has stopped (as
// Ctrl+Z stops a program): it reads nothing from the door from now on.
std::unique_ptr<e2e::PtyProgram> StalledWatcher(AttachedSides& door) {
  auto watcher = std::make_unique<e2e::PtyProgram>(
      door.run().dir(), std::vector<std::string>{TALKDOOR_BIN, "--watch", "1"});
  watcher->ScreenFollows(false);
  if (!door.Until(
          [&] {
            watcher->Pump();
            return watcher->bytes().find("Watching node 1") != std::string::npos;
          },
          30)) {
    std::fprintf(stderr, "the watcher did not watch:\n%s\n", watcher->bytes().c_str());
    std::exit(1);
  }
  ::kill(watcher->pid(), SIGSTOP);
  return watcher;
}

// How a run with a stalled watcher went: whether the door still had it
// after the last key (it lets go of one that reads nothing for a while),
// and the seconds from its stop to the last key.
struct Stalled {
  bool still = false;
  double seconds = 0;
};

// `stalled`: with a stalled watcher.
EchoRun OneAttachedEchoRun(int keys, Stalled* stalled = nullptr) {
  AttachedSides door(true), plain(false);
  std::unique_ptr<e2e::PtyProgram> watcher;
  if (stalled != nullptr) watcher = StalledWatcher(door);
  const double stoppedAt = Now();
  EchoRun run;
  const double doorBefore = RuntimeOf(door.Processes()), plainBefore = RuntimeOf(plain.Processes());
  Timed timed[] = {{door, run.door, "the door"}, {plain, run.plain, "the plain echo"}};
  for (int i = 1; i <= keys; ++i) {
    const std::string key(1, kKeys[static_cast<std::size_t>(i) % kKeys.size()]);
    for (const Side from : {kCaller, kSysop}) {
      if (!TimeInTurn(timed, std::size(timed), i, from, key)) std::exit(1);
    }
    if (PacesAfter(i)) WaitTheGap();
    Pace(door, i, true);
    Pace(plain, i, true);
  }
  // Per key received: both sides' keys, the pacing keys included.
  const int received = 2 * (keys + PacingKeys(keys));
  run.door.cpu = (RuntimeOf(door.Processes()) - doorBefore) / received * 1e6;
  run.plain.cpu = (RuntimeOf(plain.Processes()) - plainBefore) / received * 1e6;
  if (watcher) {
    stalled->seconds = Now() - stoppedAt;
    stalled->still = StillWatched(door.run().dir());
    ::kill(watcher->pid(), SIGCONT);
  }
  // The chat ends the usual way, so a door run under a profiler writes its profile.
  door.Type(kSysop, "\x1b");
  door.run().Exits(10);
  return run;
}

}  // namespace

namespace {

void PrintAttachedRuns(const std::vector<EchoRun>& runs) {
  std::printf("%-18s %-7s %20s %20s %20s %20s\n", "typed by", "seen by", "door p50", "door p99",
              "x p50", "x p99");
  for (const Side from : {kCaller, kSysop}) {
    for (const Side to : {kCaller, kSysop}) {
      PrintLatencyRow(
          to == kCaller ? (from == kCaller ? "caller (stdio)" : "sysop (--attach)") : "",
          to == kCaller ? "caller" : "sysop", runs,
          [from, to](const EchoRun& r) { return Compare(r.door, r.plain, from, to); });
    }
  }
  PrintDoorCpu(runs);
}

// The same with a second sysop watching whose client has stopped: the keys
// of a run go by in less time than the door gives a watcher that reads
// nothing, so all of them are timed with it there (the table says so).
void StalledWatcherEchoLatency() {
  const int keys = std::min(Keys(), static_cast<int>(EnvNumber("BENCH_STALLED_KEYS", 200)));
  std::printf(
      "\nThe same with a stalled watcher: `talkdoor --watch 1` beside the attached sysop,\n"
      "stopped (SIGSTOP, as Ctrl+Z stops it) before the keys, so it reads nothing of\n"
      "them; %d keys from each side per run, %d runs.\n\n",
      keys, Runs());
  std::vector<EchoRun> runs;
  int watched = 0;
  std::vector<double> took;
  for (int r = 0; r < Runs(); ++r) {
    Stalled stalled;
    runs.push_back(OneAttachedEchoRun(keys, &stalled));
    watched += stalled.still ? 1 : 0;
    took.push_back(stalled.seconds);
  }
  PrintAttachedRuns(runs);
  std::printf(
      "the stalled watcher was still there after the last key in %d of %d runs, the keys\n"
      "took %s s from its stop\n",
      watched, Runs(), Show(SpreadOf(took), "%.1f").c_str());
}

}  // namespace

void AttachedEchoLatency() {
  const int keys = Keys();
  std::printf(
      "\nEcho latency on stdio with the sysop attached%s: the caller on the door's\n"
      "standard input and output, the sysop on `talkdoor --attach 1` on a pty of its own; the\n"
      "plain echo on the same channel with its own socket and relay client. %d keys\n"
      "from each side per run, key by key in turn, each timed until its echo reached\n"
      "the caller and the sysop's client; %d runs, min / median / max, microseconds.\n\n",
      PacedTitle().c_str(), keys, Runs());
  std::vector<EchoRun> runs;
  for (int r = 0; r < Runs(); ++r) runs.push_back(OneAttachedEchoRun(keys));
  PrintAttachedRuns(runs);
  // BENCH_STALLED_KEYS=0: the attached sysop alone (EnvNumber reads 0 as unset).
  const char* stalledKeys = std::getenv("BENCH_STALLED_KEYS");
  const bool noStalled = stalledKeys != nullptr && std::string(stalledKeys) == "0";
  if (GapSeconds() <= 0 && !noStalled) StalledWatcherEchoLatency();
}

void PacedEchoLatency() {
  std::vector<double> gaps;
  const char* text = std::getenv("BENCH_GAPS_MS");
  std::istringstream list(text && *text ? text : "20,100");
  for (std::string part; std::getline(list, part, ',');) {
    if (std::atof(part.c_str()) > 0) gaps.push_back(std::atof(part.c_str()));
  }
  SetKeys(static_cast<int>(EnvNumber("BENCH_PACED_KEYS", 300)));
  for (const double gap : gaps) {
    SetGapMs(gap);
    EchoLatency();
    AttachedEchoLatency();
  }
  SetGapMs(-1);
  SetKeys(0);
}

}  // namespace bench
