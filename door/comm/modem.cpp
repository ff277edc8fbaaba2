// Carrier detect and hang-up: the FOSSIL's status and DTR services, or the
// UART's modem registers read and written directly.
#include "door/comm/modem.h"

#include <cstdint>
#include <string>

#include "door/comm/input.h"
#include "door/comm/output.h"
#include "door/comm/waits.h"
#include "door/ending.h"

namespace door {
namespace {

constexpr std::uint8_t kCarrierDetect = 0x80;   // AL of FOSSIL status; MSR bit 7
constexpr std::uint16_t kOutputEmpty = 0x4000;  // AH bit 6 of FOSSIL status
constexpr double kDrainPass = 0.05;             // seconds between drain checks

// DTR inverted, RTS/OUT1/OUT2 as read, the upper bits cleared.
void ToggleDtr(Door& door) {
  const auto port = static_cast<std::uint16_t>(door.session.ModemControlPort);
  const std::uint8_t mcr = door.machine.ports.In(port);
  const auto value = static_cast<std::uint8_t>((~mcr & 0x01) | (mcr & 0x0E));
  door.machine.ports.Out(port, value);
}

}  // namespace

void CarrierCheck(Door& door) {
  Session& s = door.session;
  if (Mode(door) == DriverMode::Fossil) {
    const std::uint16_t ax = door.machine.fossil.Status(s.ComPort);
    if ((ax & kCarrierDetect) != 0) {
      s.RemoteOn = 1;
    } else if (s.RemoteOn != 0) {
      // RemoteOn stays up, so the farewell still goes to the FOSSIL.
      throw Ending(Ending::Why::CarrierLost);
    }
  } else if (SerialLine(door)) {
    const std::uint8_t msr = door.machine.ports.In(static_cast<std::uint16_t>(s.ModemStatusPort));
    if ((msr & kCarrierDetect) != 0) {
      s.RemoteOn = 1;
    } else if (s.RemoteOn != 0) {
      throw Ending(Ending::Why::CarrierLost);
    }
  }
}

void HangUp(Door& door) {
  Session& s = door.session;
  if (Mode(door) == DriverMode::Fossil) {
    // Let the FOSSIL send what it holds; a local key cuts the wait short.
    for (;;) {
      if (!door.machine.keyboard.ReadKey().empty()) break;
      if ((door.machine.fossil.Status(s.ComPort) & kOutputEmpty) != 0) break;
      door.machine.clock.Idle(door.machine.clock.Elapsed() + kDrainPass);
    }
    door.machine.fossil.SetDtr(s.ComPort, false);
    s.RemoteOn = 0;
    WaitSeconds(door, 4);
    ReadModemReply(door);
    CarrierCheck(door);
  } else if (SerialLine(door)) {
    for (int i = 0; i < 2; ++i) {
      ToggleDtr(door);
      WaitSeconds(door, 2);
      ToggleDtr(door);
      WaitSeconds(door, 1);
    }
  }
}

void ReadModemReply(Door& door) {
  Session& s = door.session;
  if (Mode(door) != DriverMode::Fossil) return;
  PeekRemote(door, s.RxStatus);
  while (s.RxStatus != kNothingWaiting && s.RxStatus != 0) {
    std::string text;
    GetRemoteChar(door, text);
    if (!text.empty()) LocalText(door, text, 0);
  }
}

}  // namespace door
