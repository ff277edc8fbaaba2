// Input from the sysop's keyboard and the caller's line.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>

#include "door/door.h"

namespace door {

// Waits for a key from either side and returns it. KeySource says where it
// came from (KeyFrom::Sysop, KeyFrom::Caller, or KeyFrom::SysopCommand with an
// empty key); program B sets it too, so the chat can route the key.
std::string GetKey(Door& door);

// What a key wait watches besides the keys: `over` is asked on every pass
// and, when true, ends the wait with no key (KeySource Nobody); the wait
// wakes by the monotonic time `wakeBy` gives (0: no need) to ask it again.
struct AlsoWatched {
  std::function<bool()> over;
  std::function<double()> wakeBy;
};
std::string GetKey(Door& door, const AlsoWatched& also);
void GetRemoteChar(Door& door, std::string& text);
void PeekRemote(Door& door, int& status);

// The sysop's next key: one read ahead while output waited first, else the
// keyboard's. "" when there is none.
std::string ReadLocalKey(Door& door);
// The door's look while output waits for room in the caller's line (given to
// the machine by CommInit): reads the sysop's keys ahead, and is false once
// the run is ending (an Esc or End among them, or the idle limit passed).
bool OutputMayWait(Door& door);

// One look at the caller's line in the current driver mode, without waiting;
// every reader of the line loops over it. FOSSIL mode: a read-ahead into
// RxStatus, and one byte taken when one waits. Serial mode: what has arrived,
// up to `most` bytes, and RxStatus 0 after a read. Local mode, or serial mode
// without its line open: nothing.
std::string TakeFromLine(Door& door, std::size_t most);
constexpr std::size_t kAllWaiting = std::numeric_limits<std::size_t>::max();

}  // namespace door
