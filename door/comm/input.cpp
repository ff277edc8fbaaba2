// Input from the sysop's keyboard and the caller's line: the chat's key wait,
// the raw read used by the terminal query and the modem reply, and the
// FOSSIL read-ahead.
#include "door/comm/input.h"

#include "door/comm/fossil_mode.h"
#include "door/comm/output.h"
#include "door/comm/serial_mode.h"
#include "door/comm/waits.h"

namespace door {
namespace {

// A serial-mode key holds what had arrived, as far as a serial driver's
// receive buffer goes: a caller who floods the line faster than this loop
// drains it must not grow one key without end while the sysop's keys wait.
constexpr std::size_t kMostKeyBytes = 4096;

// The caller's side of one GetKey pass; serial mode reads only while output
// to the caller is on.
std::string ReadLineForKey(Door& door) {
  if (Mode(door) == DriverMode::Serial && door.session.RemoteOn == 0) return {};
  return TakeFromLine(door, kMostKeyBytes);
}

// Keys read ahead while output waits, at most: beyond that the keyboard keeps
// them until the chat has taken some.
constexpr std::size_t kMostKeysAhead = 16384;

const std::string kEscKey = "\x1b";
const std::string kEndKey = std::string("\0", 1) + "\x4F";

bool EndsTheRun(const Door& door, const std::string& key) {
  return key == kEscKey || (door.variant.sysopKeys && key == kEndKey);
}

}  // namespace

std::string ReadLocalKey(Door& door) {
  if (door.keysAhead.empty()) return door.machine.keyboard.ReadKey();
  std::string key = std::move(door.keysAhead.front());
  door.keysAhead.pop_front();
  return key;
}

bool OutputMayWait(Door& door) {
  if (door.leaving) return false;
  const double now = door.machine.clock.Elapsed();
  while (door.keysAhead.size() < kMostKeysAhead) {
    std::string key = door.machine.keyboard.ReadKey();
    if (key.empty()) break;
    door.lastKeyAt = now;
    if (EndsTheRun(door, key)) door.leaving = true;
    door.keysAhead.push_back(std::move(key));
  }
  if (!door.leaving && now > door.lastKeyAt + IdleLimit) {
    door.leaving = true;
    door.asleepWhileSending = true;
  }
  return !door.leaving;
}

void PeekRemote(Door& door, int& status) {
  status = door.machine.line.Peek();
}

std::string TakeFromLine(Door& door, std::size_t most) {
  switch (Mode(door)) {
    case DriverMode::Fossil:
      return FossilTake(door);
    case DriverMode::Serial:
      return SerialTake(door, most);
    case DriverMode::Local:
      break;
  }
  return {};
}

std::string GetKey(Door& door) {
  return GetKey(door, AlsoWatched{});
}

std::string GetKey(Door& door, const AlsoWatched& also) {
  Session& s = door.session;
  std::string key;
  const WaitStart start = BeginWait(door);
  while (key.empty()) {
    if (also.over && also.over()) {
      s.KeySource = KeyFrom::Nobody;
      return key;
    }
    if (door.variant.sysopKeys) {
      // Program A: the sysop's command keys come first and may end the wait
      // with an empty key so the chat redraws.
      IdleCheck(door, start);
      door.variant.sysopKeys(door);
      if (s.KeySource == KeyFrom::SysopCommand) {
        door.lastKeyAt = door.machine.clock.Elapsed();
        return key;
      }
      if (!s.LocalKey.empty()) {
        key = s.LocalKey;
        s.KeySource = KeyFrom::Sysop;
      }
    } else {
      // Program B: every local key, extended ones too, goes to the chat.
      std::string local = ReadLocalKey(door);
      IdleCheck(door, start);
      if (!local.empty()) {
        key = std::move(local);
        s.KeySource = KeyFrom::Sysop;
      }
    }
    // The local side wins: the line is looked at only when no key was read.
    if (key.empty()) {
      key = ReadLineForKey(door);
      if (!key.empty()) s.KeySource = KeyFrom::Caller;
    }
    if (key.empty()) {
      const double wake = also.wakeBy ? also.wakeBy() : 0;
      const double idle = IdleDeadline(start);
      door.machine.clock.Idle(wake > 0 && wake < idle ? wake : idle);
    }
  }
  door.lastKeyAt = door.machine.clock.Elapsed();
  return key;
}

void GetRemoteChar(Door& door, std::string& text) {
  Session& s = door.session;
  text.clear();
  const WaitStart start = BeginWait(door);
  std::string local;
  while (text.empty() && s.RxStatus != kNothingWaiting && local.empty()) {
    local = ReadLocalKey(door);
    IdleCheck(door, start);
    if (!local.empty()) {
      text = local;
    } else if (Mode(door) == DriverMode::Fossil || SerialLine(door)) {
      text = TakeFromLine(door, kAllWaiting);
    } else {
      // No line to wait for: one look at the keyboard is all there is.
      return;
    }
    if (text.empty() && s.RxStatus != kNothingWaiting) {
      door.machine.clock.Idle(IdleDeadline(start));
    }
  }
}

}  // namespace door
