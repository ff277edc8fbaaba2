// The node's activity log: one 80-byte record per line, appended after the
// bytes already there.
#include "door/session/log.h"

#include <algorithm>

#include "door/comm/output.h"
#include "door/session/config.h"
#include "door/session/status_line.h"

namespace door {
namespace {

constexpr std::size_t kRecordLength = 80;

// The log is a convenience for the sysop: a log that cannot be written must
// not stop the chat, but the sysop should hear of it once.
// The first log lines are written before the banner clears the local screen,
// so a notice then waits for the screen to be set up.
// Found in the chat, it goes on the status line's row, out of the windows.
void ReportTrouble(Door& door, const std::string& sentence) {
  if (door.logTroubleShown) return;
  door.logTroubleShown = true;
  door.machine.process.RanWithTrouble(sentence);
  if (door.chatRecording) {
    SysopNotice(door, sentence);
    return;
  }
  door.logTroubleHeld = "\r\n" + sentence + "\r\n";
  if (door.localScreenSetUp) ShowHeldLogTrouble(door);
}
void CannotWrite(Door& door, const std::string& name, const std::string& reason) {
  ReportTrouble(door, "Cannot write the log " + name + ": " + reason);
}

// The sysop reads the log in a terminal: a control byte in a text (an escape
// sequence in a caller's name) is written in caret form, ^[ for ESC, so it is
// seen and never drives that terminal. A UTF-8 terminal also obeys the C1
// controls as the pairs C2 80 to C2 9F; those are written as \xC2\x9B. (As
// code page 437 text such a pair is a box corner before a letter: hardly
// ever meant.)
std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F) {
      out += '^';
      out += static_cast<char>(byte ^ 0x40);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += "\\xC2\\x";
      out += kHex[next >> 4];
      out += kHex[next & 15];
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace

void ShowHeldLogTrouble(Door& door) {
  if (door.logTroubleHeld.empty()) return;
  ConsolePrint(door, door.logTroubleHeld);
  door.logTroubleHeld.clear();
}

void WriteLog(Door& door, const std::string& text) {
  const std::string name = NodeFileName(door, ".LOG");
  std::string error;
  auto file = door.machine.files.OpenRecordFile(name, error);
  if (!file) {
    CannotWrite(door, name, error);
    return;
  }
  if (!error.empty()) ReportTrouble(door, "The log " + name + " is written unlocked: " + error);
  const long long length = file->Length();
  if (length < 0) {
    CannotWrite(door, name, "its length cannot be told");
    return;
  }

  // A log edited by hand may end inside a record. Nothing there is written
  // over: the partial record is finished with blanks and its line end, so the
  // new record and every later one start at a multiple of 80 again.
  std::string bytes;
  const auto used = static_cast<std::size_t>(length % static_cast<long long>(kRecordLength));
  if (used > 0 && used <= kLogTextWidth) {
    bytes.append(kLogTextWidth - used, ' ');
    bytes.append("\r\n");
  } else if (used == kLogTextWidth + 1) {
    bytes.push_back('\n');
  }

  const std::string shown = Printable(text);
  const std::size_t kept = std::min(shown.size(), kLogTextWidth);
  bytes.append(shown, 0, kept);
  bytes.append(kLogTextWidth - kept, ' ');
  bytes.append("\r\n");
  if (!file->WriteAt(length, bytes, error)) CannotWrite(door, name, error);
}

}  // namespace door
