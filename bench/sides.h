// A chat under measure as two sides, the caller's and the sysop's: each side
// types on its own terminal and reads what the chat draws there. The door on
// a caller's line with its own terminal, the door on stdio with the sysop
// attached, the plain echo and the peers are all timed the same way through
// this.
#pragma once

#include <sys/types.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "tests/e2e/harness.h"

namespace bench {

enum Side { kCaller = 0, kSysop = 1 };

class Sides {
 public:
  virtual ~Sides() = default;
  // The key as that side's terminal sends it, in one write.
  virtual void Type(Side side, const std::string& key) = 0;
  // Everything that side's terminal has received, as text to find a key in.
  virtual const std::string& Seen(Side side) = 0;
  // Runs both sides (reads their terminals) until `done` holds; false when
  // `seconds` passed first.
  virtual bool Until(const std::function<bool()>& done, double seconds) = 0;
  // The processes whose CPU the chat costs.
  virtual std::vector<pid_t> Processes() = 0;
  // Both screens as they stand, for a message.
  virtual std::string Dump() = 0;
};

// A program started as a BBS starts the door: the caller on its line, the
// sysop on the program's own terminal.
class DoorSides : public Sides {
 public:
  explicit DoorSides(e2e::DoorRun& run) : run_(run) {}
  void Type(Side side, const std::string& key) override;
  const std::string& Seen(Side side) override;
  bool Until(const std::function<bool()>& done, double seconds) override;
  std::vector<pid_t> Processes() override { return {run_.pid()}; }
  std::string Dump() override { return run_.Dump(); }

 private:
  e2e::DoorRun& run_;
};

// A program on the stdio channel (--com 1=stdio) and its sysop on a client
// of its own: the door with `talkdoor --attach 1`, or the plain echo with
// its --listen socket and --relay client.
class AttachedSides : public Sides {
 public:
  // Exits with a message when the program or the client does not start.
  explicit AttachedSides(bool door);
  void Type(Side side, const std::string& key) override;
  const std::string& Seen(Side side) override;
  bool Until(const std::function<bool()>& done, double seconds) override;
  std::vector<pid_t> Processes() override { return {run_->pid()}; }
  std::string Dump() override;
  e2e::DoorRun& run() { return *run_; }
  e2e::PtyProgram& client() { return *client_; }

 private:
  std::unique_ptr<e2e::DoorRun> run_;
  std::unique_ptr<e2e::PtyProgram> client_;
};

// One key typed on side `from`; the seconds until it showed on the caller's
// and on the sysop's terminal. False when not on both within 10 s.
bool TimeKey(Sides& chat, Side from, const std::string& key, double& toCaller, double& toSysop);

// Both sides have been quiet for a while: what a key set off is done.
void Settle(Sides& chat);

// Typing as people type: a blank after five letters, Enter after
// forty-eight, neither of them timed, from the caller (and the sysop, when
// `bothSides`); the windows scroll when they are full.
void Pace(Sides& chat, int typed, bool bothSides);
// Pace types after key `typed` (the callers wait the gap before it).
inline bool PacesAfter(int typed) {
  return typed % 48 == 0 || typed % 6 == 0;
}
// The untimed keys Pace adds to `typed` keys, on each side it types on.
inline int PacingKeys(int typed) {
  return typed / 6;
}

// The seconds each key took, [typed by][seen by].
struct KeyTimes {
  std::vector<double> t[2][2];
  void Add(Side from, double toCaller, double toSysop) {
    t[from][kCaller].push_back(toCaller);
    t[from][kSysop].push_back(toSysop);
  }
};

// The memory a process's keys touched: for each key counted, kB of 4 kB
// pages by kind of mapping (kPageKinds), from the pages' referenced bits,
// cleared before the key.
inline constexpr const char* kPageKinds[] = {"code",  "lib code", "ro data",
                                             "stack", "heap",     "data"};
struct PagesTouched {
  std::vector<double> kb[std::size(kPageKinds)];
};

// One system's share of a run: its keys' times and its CPU per key
// (microseconds), and the pages its keys touched when they were counted.
struct Measured {
  KeyTimes times;
  double cpu = 0;
  PagesTouched pages;
};

// From now on TimeInto also counts the pages each key touches (`on`), or
// no longer does. A key's count clears the referenced bits of the
// processes' pages first, which empties their TLBs: a run that counts is
// not one to time.
void CountPagesTouched(bool on);

// A key from `from` timed on `chat` into `into`; false (with a message on
// stderr naming `what`) when it did not show on both sides.
bool TimeInto(Sides& chat, Side from, const std::string& key, Measured& into, const char* what);

// One of the processes timed side by side, and its run time before the keys.
struct Timed {
  Sides& chat;
  Measured& into;
  const char* what;
  double before = 0;
};

// A key from `from` to each in turn, the first another one each `turn`:
// whoever comes first in a turn, after the pause a pacing key leaves, is not
// always the same one. The gap (GapSeconds) is waited once before the turn,
// so each gets its keys that far apart. False (and said on stderr) when one
// did not echo it.
bool TimeInTurn(Timed* timed, std::size_t count, int turn, Side from, const std::string& key);

// p50 and p99 of `mine` for keys typed on `from` and seen on `to`, and their
// ratios to `theirs`.
LatencyFigures Compare(const Measured& mine, const Measured& theirs, Side from, Side to);

}  // namespace bench
