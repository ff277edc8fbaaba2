// FOSSIL mode on the caller's line.
#include "door/comm/fossil_mode.h"

#include "door/comm/input.h"
#include "door/comm/modem.h"
#include "door/comm/output.h"
#include "door/comm/waits.h"

namespace door {
namespace {
constexpr double kDrainPass = 0.05;  // seconds between looks at the queue
}  // namespace

bool FossilOpen(Door& door) {
  platform::LineRequest request;
  // The FOSSIL numbers its ports from 0: port p is COM p+1.
  request.com = door.session.ComPort + 1;
  request.fossil = true;
  std::string error;
  door.lineOpen = door.machine.line.Open(request, error);
  return door.lineOpen;
}

void FossilRelease(Door& door) {
  if (!door.lineOpen) return;
  door.machine.line.Drain();
  door.machine.line.Close();
  door.lineOpen = false;
}

std::string FossilTake(Door& door) {
  Session& s = door.session;
  PeekRemote(door, s.RxStatus);
  if (s.RxStatus == kNothingWaiting) return {};
  return door.machine.line.Take(1);
}

void FossilHangUp(Door& door) {
  platform::CallerLine& line = door.machine.line;
  // A local key cuts the drain short, and a caller who has stopped taking
  // output is not waited for.
  for (;;) {
    if (door.leaving || !ReadLocalKey(door).empty()) break;
    if (line.AllSent()) break;
    door.machine.clock.Idle(door.machine.clock.Elapsed() + kDrainPass);
  }
  line.SetDtr(false);
  door.session.RemoteOn = 0;
  WaitSeconds(door, 4);
  ReadModemReply(door);
  CarrierCheck(door);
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
