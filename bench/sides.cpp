/*
 * Times a typed key until it shows on both terminals of a chat and, when asked, adds up the memory
 * the chat's processes referenced for it. TimeInTurn waits the gap and hands the key to TimeInto
 * for each chat, which calls TimeKey and stores the result in that chat's Measured; Compare later
 * turns two of those into percentiles and ratios. TimeKey reaches a chat only through Sides, so a
 * directly started program and an attached pair are measured by the same code. The page count
 * hangs on one flag for the whole process, set through CountPagesTouched before the keys it should
 * cover.
 */
#include "bench/sides.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/channels.h"
#include "bench/measure.h"
#include "platform/sim/machine.h"

namespace bench {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

void DoorSides::Type(Side side, const std::string& key) {
  if (side == kCaller) {
    run_.CallerSends(key);
  } else {
    run_.SysopKeys(key);
  }
}

const std::string& DoorSides::Seen(Side side) {
  return side == kCaller ? run_.CallerBytes() : run_.SysopBytes();
}

bool DoorSides::Until(const std::function<bool()>& done, double seconds) {
  return run_.Until(done, seconds);
}

AttachedSides::AttachedSides(bool door) {
  // The attaching sysop's client stays the real program when BENCH_DOOR puts
  // another in the door's place.
  Node node = e2e::NodeFor(door ? DoorProgram() : PLAIN_ECHO_BIN, CallerLine::kStdioPty);
  if (!door) node.options = {"--listen", "PLAIN.SOCK"};
  run_ = std::make_unique<DoorRun>(node);
  if (door && !run_->CallerSees(kTitle, 30)) {
    std::fprintf(stderr, "the door's chat did not open:\n%s", run_->Dump().c_str());
    std::exit(1);
  }
  // The plain echo's socket is there once it listens.
  const std::string socket = run_->dir() + (door ? "/TALKDOO1.SOCK" : "/PLAIN.SOCK");
  // The result is not looked at: if the socket never appears, the client is started anyway and the
  // wait for its ready text below ends the run with both dumps.
  run_->Until([&] { return ::access(socket.c_str(), F_OK) == 0; }, 30);
  client_ = std::make_unique<e2e::PtyProgram>(
      run_->dir(), door ? std::vector<std::string>{TALKDOOR_BIN, "--attach", "1"}
                        : std::vector<std::string>{PLAIN_ECHO_BIN, "--relay", socket});
  // Kept, not emulated: the figures are the door's, not the emulator's.
  client_->ScreenFollows(false);
  run_->AlsoWakeFor(client_->fd());
  const std::string ready = door ? "Node 1  " : "plain echo ready";
  if (!Until([&] { return client_->bytes().find(ready) != std::string::npos; }, 30)) {
    std::fprintf(stderr, "the sysop's client did not attach:\n%s\n%s", client_->bytes().c_str(),
                 run_->Dump().c_str());
    std::exit(1);
  }
  run_->ScreensFollow(false);
}

void AttachedSides::Type(Side side, const std::string& key) {
  if (side == kCaller) {
    run_->CallerSends(key);
  } else {
    client_->Keys(key);
  }
}

const std::string& AttachedSides::Seen(Side side) {
  return side == kCaller ? run_->CallerBytes() : client_->bytes();
}

bool AttachedSides::Until(const std::function<bool()>& done, double seconds) {
  client_->Pump();
  return run_->Until(
      [&] {
        // The client's terminal is read before the condition is asked, so a condition on
        // Seen(kSysop) judges the newest bytes.
        client_->Pump();
        return done();
      },
      seconds);
}

std::string AttachedSides::Dump() {
  return "the attach client's last bytes: " +
         sim::Escaped(client_->bytes().substr(
             client_->bytes().size() - std::min<std::size_t>(client_->bytes().size(), 300))) +
         "\n" + run_->Dump();
}

bool TimeKey(Sides& chat, Side from, const std::string& key, double& toCaller, double& toSysop) {
  // A wait of no length takes in output already pending, so that it falls before the marks and is
  // not taken for this key's echo.
  chat.Until([] { return true; }, 0);
  const std::size_t callerMark = chat.Seen(kCaller).size();
  const std::size_t sysopMark = chat.Seen(kSysop).size();
  double callerAt = 0, sysopAt = 0;
  const double start = Now();
  chat.Type(from, key);
  const bool both = chat.Until(
      [&] {
        // Zero stands for not seen yet, so only the first sighting is stamped. The search starts
        // at the mark because the same key may well stand earlier in the bytes.
        if (callerAt == 0 && chat.Seen(kCaller).find(key, callerMark) != std::string::npos) {
          callerAt = Now();
        }
        if (sysopAt == 0 && chat.Seen(kSysop).find(key, sysopMark) != std::string::npos) {
          sysopAt = Now();
        }
        return callerAt > 0 && sysopAt > 0;
      },
      10);
  // After a time-out a side that saw nothing still has 0 here and its figure comes out negative;
  // use the two times only when the result is true.
  toCaller = callerAt - start;
  toSysop = sysopAt - start;
  return both;
}

void Settle(Sides& chat) {
  auto seen = [&] { return chat.Seen(kCaller).size() + chat.Seen(kSysop).size(); };
  std::size_t bytes = seen();
  double quietSince = Now();
  chat.Until(
      [&] {
        // Each change in the total restarts the 20 ms of quiet; a chat that keeps drawing is left
        // after 5 s.
        if (seen() != bytes) {
          bytes = seen();
          quietSince = Now();
        }
        return Now() - quietSince > 0.02;
      },
      5);
}

void Pace(Sides& chat, int typed, bool bothSides) {
  if (!PacesAfter(typed)) return;
  // Key 6 is followed by a blank, key 48 by Enter: 48 is also a multiple of 6, so Enter has to be
  // tested first.
  const std::string gap = typed % 48 == 0 ? "\r" : " ";
  chat.Type(kCaller, gap);
  if (bothSides) chat.Type(kSysop, gap);
  Settle(chat);
}

bool TimeInTurn(Timed* timed, std::size_t count, int turn, Side from, const std::string& key) {
  WaitTheGap();
  for (std::size_t k = 0; k < count; ++k) {
    // With three chats, turn 1 goes 1, 2, 0 and turn 2 goes 2, 0, 1.
    Timed& t = timed[(static_cast<std::size_t>(turn) + k) % count];
    if (!TimeInto(t.chat, from, key, t.into, t.what)) return false;
  }
  return true;
}

namespace {

bool countPages = false;

// The kind (an index into kPageKinds) of a mapping of `pid`'s, from its
// /proc/PID/smaps header: permissions and what is mapped.
std::size_t KindOf(const std::string& perms, const std::string& path, const std::string& exe) {
  // The names are tested before the permissions, since stack and heap are writable and would
  // otherwise count as data.
  if (path == "[stack]") return 3;
  if (path == "[heap]") return 4;
  if (perms.find('x') != std::string::npos) return path == exe ? 0 : 1;
  return perms.find('w') == std::string::npos ? 2 : 5;
}

// Clears the referenced bits of `pid`'s pages; a count that could not clear
// them would add up every key before it, so the run ends instead.
void ClearReferenced(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/clear_refs";
  std::ofstream file(path);
  // Without the flush the bytes could still sit in the stream's buffer, and a refused write would
  // not show in the test below.
  file << "1" << std::flush;
  if (!file) {
    std::fprintf(stderr, "talkdoor-bench: cannot clear the referenced bits in %s\n", path.c_str());
    std::exit(1);
  }
}

// Waits (up to 50 ms) until `pid` sleeps: the key's work is done once it
// is back in its wait.
void UntilAsleep(pid_t pid) {
  const double end = Now() + 0.05;
  while (Now() < end) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program's name stands in parentheses and may itself hold blanks or a ')', so the state
    // letter is found from the last one: in "7 (a) b) S 1" it is two past it.
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return;
    ::usleep(200);
  }
}

// What `pid` referenced, added to `kb` by kind.
void AddReferenced(double (&kb)[std::size(kPageKinds)], pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  char target[4096];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
  const std::string exe = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
  std::ifstream smaps(proc + "/smaps");
  std::size_t kind = 0;
  for (std::string line; std::getline(smaps, line);) {
    // A mapping's header begins with its address range ("55d0-55e0 r-xp ...");
    // its fields are "Name:   N kB".
    const std::size_t dash = line.find('-');
    if (dash != std::string::npos && dash > 0 && line.find(' ') > dash &&
        std::isxdigit(static_cast<unsigned char>(line[0]))) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      // Eating the blanks before the path leaves it empty for an anonymous mapping, which then
      // goes by its permissions.
      fields >> range >> perms >> offset >> device >> inode >> std::ws;
      std::getline(fields, path);  // the rest: a path may hold blanks
      kind = KindOf(perms, path, exe);
    } else if (line.rfind("Referenced:", 0) == 0) {
      // The number follows the 11 characters of "Referenced:"; atof skips the padding and stops at
      // "kB". It goes to the kind set by the last header.
      kb[kind] += std::atof(line.c_str() + 11);
    }
  }
}

}  // namespace

void CountPagesTouched(bool on) {
  countPages = on;
}

bool TimeInto(Sides& chat, Side from, const std::string& key, Measured& into, const char* what) {
  double c = 0, s = 0;
  if (countPages) {
    for (const pid_t pid : chat.Processes()) ClearReferenced(pid);
  }
  const bool echoed = TimeKey(chat, from, key, c, s);
  if (echoed && countPages) {
    double kb[std::size(kPageKinds)] = {};
    for (const pid_t pid : chat.Processes()) {
      UntilAsleep(pid);
      AddReferenced(kb, pid);
    }
    // One sample per echoed key and kind, summed over the chat's processes; a key without an echo
    // adds neither pages nor times.
    for (std::size_t k = 0; k < std::size(kPageKinds); ++k) into.pages.kb[k].push_back(kb[k]);
  }
  if (!echoed) {
    std::fprintf(stderr, "no echo of '%s' typed by the %s from %s within 10 s\n%s\n", key.c_str(),
                 from == kCaller ? "caller" : "sysop", what, chat.Dump().c_str());
    return false;
  }
  into.times.Add(from, c, s);
  return true;
}

LatencyFigures Compare(const Measured& mine, const Measured& theirs, Side from, Side to) {
  LatencyFigures f{};
  // Seconds become microseconds: a median of 0.0002 against 0.0001 gives p50 200 and xP50 2, so a
  // ratio above 1 means `mine` is slower.
  f.p50 = Percentile(mine.times.t[from][to], 0.5) * 1e6;
  f.p99 = Percentile(mine.times.t[from][to], 0.99) * 1e6;
  f.xP50 = f.p50 / (Percentile(theirs.times.t[from][to], 0.5) * 1e6);
  f.xP99 = f.p99 / (Percentile(theirs.times.t[from][to], 0.99) * 1e6);
  return f;
}

}  // namespace bench
