// The chat record: the door's side of a transcript and of who is in chat.
#include "door/session/chat_record.h"

#include "door/comm/output.h"
#include "door/session/log.h"
#include "door/session/status_line.h"

namespace door {

const char* const kEndedByEsc = "the sysop pressed Esc";
const char* const kEndedByEndKey = "the sysop pressed End and hung up";
const char* const kEndedByEndKeyNoHangUp =
    "the sysop pressed End; there was no line to drop, so the caller went back to the BBS";
const char* const kEndedByCarrierLoss = "carrier lost";
const char* const kEndedByIdleLimit = "nobody typed for 180 seconds";
const char* const kEndedByStop = "stopped by the system";
const char* const kEndedBySysopAbsent = "the sysop did not answer the page";
const char* const kEndedByCallerLeft = "the caller left before the sysop came";

namespace {

// A record that cannot be kept must not stop the chat; the sysop hears of it
// once, on the status line's row, and the log keeps it.
void Kept(Door& door, bool kept, const std::string& error) {
  if (kept || door.recordTroubleShown) return;
  door.recordTroubleShown = true;
  const std::string told = "Cannot write the chat transcript: " + error;
  WriteLog(door, told);
  SysopNotice(door, told);
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

const std::string& NameOf(const Door& door, std::int16_t n) {
  return n == SysopWindow ? door.session.SysopName : door.session.UserName;
}

void RecordLine(Door& door, std::int16_t n, const std::string& line) {
  // Enter on an empty row finishes no line worth keeping.
  const std::string text = WithoutTrailingBlanks(line);
  if (text.empty()) return;
  std::string error;
  Kept(door,
       door.machine.record.ChatLine(door.machine.clock.TimeOfDay(), NameOf(door, n), text, error),
       error);
}

}  // namespace

void RecordChatStart(Door& door) {
  const Session& s = door.session;
  std::string error;
  door.chatRecording = true;
  Kept(door,
       door.machine.record.ChatStarted(door.machine.clock.Date(), door.machine.clock.TimeOfDay(),
                                       s.NodeNumber, s.UserName, s.SysopName, error),
       error);
}

void RecordFinishedLine(Door& door, std::int16_t n) {
  if (!door.chatRecording) return;
  const ChatWindow& w = door.windows[n];
  std::string line = w.LineText;
  // A word wrap that moves an expansion on takes it off this line.
  if (door.ExpansionPending && line.size() >= w.WordText.size() &&
      line.compare(line.size() - w.WordText.size(), w.WordText.size(), w.WordText) == 0) {
    line.erase(line.size() - w.WordText.size());
  }
  RecordLine(door, n, line);
}

void RecordChatEnd(Door& door, const std::string& how) {
  if (!door.chatRecording) return;
  door.chatRecording = false;
  for (const std::int16_t n : {SysopWindow, CallerWindow}) {
    const ChatWindow& w = door.windows[n];
    std::string line = w.LineText;
    if (!w.WordText.empty()) line += (line.empty() ? "" : " ") + w.WordText;
    RecordLine(door, n, line);
  }
  std::string error;
  Kept(door, door.machine.record.ChatEnded(door.machine.clock.TimeOfDay(), how, error), error);
}

}  // namespace door
