// Input from the sysop's keyboard and the caller's line: the chat's key wait,
// the raw read used by the terminal query and the modem reply, and the
// FOSSIL read-ahead.
#include "door/comm/input.h"

#include <algorithm>
#include <cstdint>

#include "door/comm/output.h"
#include "door/session/exits.h"
#include "door/session/sysop_keys.h"

namespace door {
namespace {

constexpr int kNothingWaiting = -1;

// A serial-mode key holds what had arrived, as far as a serial driver's
// receive buffer goes: a caller who floods the line faster than this loop
// drains it must not grow one key without end while the sysop's keys wait.
constexpr std::size_t kMostKeyBytes = 4096;

// One look at the caller's line for GetKey: in FOSSIL mode at most one byte
// (a receive with a status error is dropped), in serial mode everything that
// has arrived. Nothing when output to the caller is off or there is no line.
std::string ReadLineForKey(Door& door) {
  Session& s = door.session;
  std::string got;
  switch (Mode(door)) {
    case DriverMode::Fossil:
      PeekRemote(door, s.RxStatus);
      if (s.RxStatus != kNothingWaiting) {
        const std::uint16_t ax = door.machine.fossil.Receive(s.ComPort);
        if ((ax >> 8) == 0) got.assign(1, static_cast<char>(ax & 0xFF));
      }
      break;
    case DriverMode::Serial:
      if (s.RemoteOn != 0 && door.serialChannel) {
        while (got.size() < kMostKeyBytes) {
          const int waiting = door.serialChannel->Waiting();
          if (waiting <= 0) break;
          const std::size_t room = kMostKeyBytes - got.size();
          got += door.serialChannel->Read(static_cast<int>(std::min<std::size_t>(waiting, room)));
        }
      }
      break;
    case DriverMode::Local:
      break;
  }
  return got;
}

bool HasCallerLine(const Door& door) {
  const DriverMode mode = Mode(door);
  return mode == DriverMode::Fossil || (mode == DriverMode::Serial && door.serialChannel);
}

}  // namespace

void PeekRemote(Door& door, int& status) {
  status = static_cast<std::int16_t>(door.machine.fossil.Peek(door.session.ComPort));
}

void GetKey(Door& door, std::string& key) {
  Session& s = door.session;
  key.clear();
  const WaitStart start = BeginWait(door);
  while (key.empty()) {
    if (door.variant.sysopKeys) {
      // Program A: the sysop's command keys come first and may end the wait
      // with an empty key so the chat redraws.
      IdleCheck(door, start);
      SysopKeys(door);
      if (s.KeySource == 3) return;
      if (!s.LocalKey.empty()) {
        key = s.LocalKey;
        s.KeySource = 1;
      }
    } else {
      // Program B: every local key, extended ones too, goes to the chat.
      std::string local = door.machine.keyboard.ReadKey();
      IdleCheck(door, start);
      if (!local.empty()) {
        key = std::move(local);
        s.KeySource = 1;
      }
    }
    // The local side wins: the line is looked at only when no key was read.
    if (key.empty()) {
      key = ReadLineForKey(door);
      if (!key.empty()) s.KeySource = 2;
    }
    if (key.empty()) door.machine.clock.Idle(IdleDeadline(start));
  }
}

void GetRemoteChar(Door& door, std::string& text) {
  Session& s = door.session;
  text.clear();
  const WaitStart start = BeginWait(door);
  std::string local;
  while (text.empty() && s.RxStatus != kNothingWaiting && local.empty()) {
    local = door.machine.keyboard.ReadKey();
    IdleCheck(door, start);
    if (!local.empty()) {
      text = local;
    } else if (Mode(door) == DriverMode::Fossil) {
      PeekRemote(door, s.RxStatus);
      if (s.RxStatus != kNothingWaiting) {
        const std::uint16_t ax = door.machine.fossil.Receive(s.ComPort);
        // A status error gives no character; the next pass looks again.
        if ((ax >> 8) == 0) text.assign(1, static_cast<char>(ax & 0xFF));
      }
    } else if (HasCallerLine(door)) {
      if (const int waiting = door.serialChannel->Waiting(); waiting > 0) {
        text = door.serialChannel->Read(waiting);
        s.RxStatus = 0;
      }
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
