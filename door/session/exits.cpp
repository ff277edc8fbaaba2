// The door's one way out: the reason's own records, then the farewell.
#include "door/session/exits.h"

#include <string>

#include "door/comm/drivers.h"
#include "door/comm/fossil_mode.h"
#include "door/comm/modem.h"
#include "door/comm/output.h"
#include "door/comm/waits.h"
#include "door/screen/ansi.h"
#include "door/session/chat_record.h"
#include "door/session/log.h"

namespace door {
namespace {

// Sent to both sides before the line is dropped. Code page 437 shade and full
// blocks only: no terminal takes any of them as a command, whatever it
// emulates (none is a C0 or C1 control, ESC or a telnet IAC), so the caller's
// terminal just shows a bar while the modem hangs up.
const std::string kDisconnectBar =
    "\xB0\xB1\xB2\xDB\xB0\xB1\xB2\xDB\xB0\xB1\xB2\xDB\xB0"
    "\xB1\xB2\xDB\xB0\xB1\xB2\xDB\xB0\xB1\xB2\xDB\xB0\xB1";

// The caller's terminal goes back to the BBS in plain colours, whatever the
// chat or this end left it in.
void PlainColours(Door& door) {
  if (door.session.Graphics != 0) SendText(door, CsiPrefix + "0m", 0);
}

void CannotRun(Door& door, const Ending& ending) {
  door.machine.process.CouldNotRun(ending.failure, ending.reason);
  if (ending.clearFirst) door.machine.screen.Clear();
  ConsolePrint(door, ending.shown);
  if (ending.showSeconds > 0) WaitSeconds(door, ending.showSeconds);
  WriteLog(door, ending.logText);
}

// What each reason records before the farewell.
void RecordReason(Door& door, const Ending& ending) {
  switch (ending.why) {
    case Ending::Why::Esc:
      break;  // the chat has recorded its end
    case Ending::Why::EndKey:
      if (!HangUpReachesTheCaller(door)) {
        // The BBS keeps the call: no bar as for a line being dropped, no
        // wait for a modem, and neither the log nor the transcript claims
        // a hang-up. The door just leaves, and the caller is the BBS's.
        RecordChatEnd(door, kEndedByEndKeyNoHangUp);
        WriteLog(door, "Sysop ended chat! No line to drop: caller back to the BBS");
        SendText(door, " ", 2);
        break;
      }
      RecordChatEnd(door, kEndedByEndKey);
      WriteLog(door, "Sysop disconnected caller!");
      SendText(door, " ", 2);
      SendLine(door, kDisconnectBar);
      PlainColours(door);  // while the caller is still there to get them
      HangUp(door);
      break;
    case Ending::Why::CarrierLost:
      // The door's own driver lets go of the line at once, so nothing more is
      // sent into it; a FOSSIL still takes the farewell.
      if (SerialLine(door)) FossilDeinit(door);
      RecordChatEnd(door, kEndedByCarrierLoss);
      WriteLog(door, "User dropped carrier!");
      break;
    case Ending::Why::Idle:
      RecordChatEnd(door, kEndedByIdleLimit);
      WriteLog(door, "User fell asleep");
      break;
    case Ending::Why::Stopped:
      RecordChatEnd(door, kEndedByStop);
      WriteLog(door, "Stopped by the system!");
      break;
    case Ending::Why::SysopAbsent:
      // The caller has been told the sysop is not available.
      RecordChatEnd(door, kEndedBySysopAbsent);
      WriteLog(door, "Sysop did not answer!");
      break;
    case Ending::Why::CallerLeft:
      RecordChatEnd(door, kEndedByCallerLeft);
      WriteLog(door, "User left before the sysop answered!");
      break;
    case Ending::Why::CannotRun:
      CannotRun(door, ending);
      break;
  }
}

}  // namespace

void RunDoor(Door& door, const std::function<void()>& steps) {
  Ending ending;
  try {
    steps();
  } catch (const Ending& raised) {
    ending = raised;
  }
  EndRun(door, ending);
}

void EndRun(Door& door, const Ending& first) {
  // The End key's hang-up still waits on the line: a stop or the idle limit
  // raised there is the reason the run ends with from then on.
  Ending ending = first;
  for (;;) {
    try {
      RecordReason(door, ending);
      break;
    } catch (const Ending& raised) {
      ending = raised;
    }
  }
  // Every other way out of a chat in progress (a line lost after the shell).
  RecordChatEnd(door, "the door ended");
  WriteLog(door, door.session.UserName + " Exited Door.");
  // A run that ends before its screen was set up still tells of the log.
  ShowHeldLogTrouble(door);
  PlainColours(door);
  SendText(door, " ", 5);
  WaitSeconds(door, 1);
  FossilDeinit(door);
  ClosePorts(door);  // the serial channel closes with DTR up: the BBS keeps the call
  door.machine.process.EndProcess();
  // A virtual call does not carry noreturn for the compiler; a machine whose
  // EndProcess came back still must not let the door run on.
  throw platform::ProcessEnded();
}

void FossilDeinit(Door& door) {
  if (Mode(door) == DriverMode::Fossil) FossilRelease(door);
  LocalOnly(door, [&] { AnsiColor(door, AttrNormal, AttrNormal, White, Black); });
  door.session.RemoteOn = 0;
}

}  // namespace door
