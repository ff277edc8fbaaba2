// The sysop's command keys (program A) and the DOS shell.
#include "door/session/sysop_keys.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/comm/drivers.h"
#include "door/comm/input.h"
#include "door/comm/modem.h"
#include "door/comm/output.h"
#include "door/comm/waits.h"
#include "door/ending.h"
#include "door/screen/ansi.h"
#include "door/session/status_line.h"

namespace door {
namespace {

// The function keys' bounds.
constexpr std::uint8_t kF1 = 59, kF10 = 68;
constexpr std::uint8_t kF2 = 60, kEnd = 79;
// Keys that only make the chat redraw, besides F1 and F3 to F9.
constexpr std::uint8_t kRedrawKeys[] = {
    117,                 // Ctrl+End
    73,  72,  80,  81,   // PgUp, Up, Down, PgDn
    75,  77,             // Left, Right
    141, 132, 145, 118,  // Ctrl+Up, Ctrl+PgUp, Ctrl+Down, Ctrl+PgDn
    115, 116,            // Ctrl+Left, Ctrl+Right
};

constexpr std::size_t kNameColumn = 10;  // the abbreviation's column in the F10 list
// A notice for the sysop on the status line's row stays long enough to read.
constexpr double kNoticeSeconds = 2;

bool RedrawOnly(std::uint8_t scan) {
  if (scan == kF1 || (scan >= kF2 + 1 && scan < kF10)) return true;
  for (const std::uint8_t key : kRedrawKeys) {
    if (key == scan) return true;
  }
  return false;
}

// F2: the sysop leaves for the shell (ShellToDos) and comes back to the chat;
// the caller is told and waits.
void VisitShell(Door& door) {
  Session& s = door.session;
  std::string why;
  if (!door.machine.process.CanRunCommandInterpreter(why)) {
    // No shell can run (an attached sysop has no terminal to give it): the
    // sysop is told on the status line's row, the caller is sent nothing.
    SysopNotice(door, "Cannot run COMMAND: " + why);
    WaitSeconds(door, kNoticeSeconds);
    StatusLine(door);
    s.KeySource = KeyFrom::Nobody;
    return;
  }
  if (s.LocalMode == 0) {
    SendLine(door, ClearScreenSeq);
    SendLine(door, s.SysopName + " exiting to DOS. Please wait...");
  }
  WaitSeconds(door, 1);
  ShellToDos(door, "COMMAND");
  door.machine.screen.Clear();
  // A caller who hung up while the sysop was away ends the run here.
  if (s.LocalMode == 0) CarrierCheck(door);
  StatusLine(door);
  SendLine(door, "Sysop back from DOS.");
  s.KeySource = KeyFrom::SysopCommand;
}

void MacroList(Door& door) {
  door.machine.screen.Clear();
  LocalText(door, "MACROS", 1);
  for (const MacroEntry& entry : door.macros.entries) {
    std::string name = entry.MacroName;
    if (name.size() < kNameColumn) name.resize(kNameColumn, ' ');
    LocalText(door, name + entry.MacroText, 1);
  }
  WaitSeconds(door, 4);
}

}  // namespace

void SysopKeys(Door& door) {
  Session& s = door.session;
  s.LocalKey = ReadLocalKey(door);
  if (s.LocalKey.size() != 2 || s.LocalKey[0] != '\0') return;

  // An extended key never reaches the chat, known or not.
  const auto scan = static_cast<std::uint8_t>(s.LocalKey[1]);
  s.LocalKey.clear();
  const bool known = scan == kF2 || scan == kF10 || scan == kEnd || RedrawOnly(scan);
  if (!known) return;

  s.KeySource = KeyFrom::SysopCommand;
  if (scan == kF2) {
    VisitShell(door);
  } else if (scan == kF10) {
    MacroList(door);
  } else if (scan == kEnd) {
    // The caller is told and hung up on where the run ends.
    throw Ending(Ending::Why::EndKey);
  }
}

void ShellToDos(Door& door, const std::string& command) {
  WaitSeconds(door, 4);
  // Keys typed while the sysop waited for the prompt were meant for the
  // shell. The door has already read them and cannot hand them over; kept,
  // they would be typed into the chat, and sent to the caller, afterwards.
  while (!ReadLocalKey(door).empty()) {
  }
  // The door's own driver gives the port up while the shell runs; DTR stays
  // raised, so the caller stays connected. A FOSSIL keeps its port open.
  const bool ownSerial = SerialLine(door);
  if (ownSerial) ClosePorts(door);
  std::string error;
  if (!door.machine.process.RunCommandInterpreter(command, error)) {
    // The sysop learns why there was no prompt; the rest still brings the chat back.
    LocalText(door, "Cannot run " + command + ": " + (error.empty() ? "not started" : error), 1);
    WaitSeconds(door, 2);
  }
  if (ownSerial) OpenPorts(door);
  WaitSeconds(door, 1);
}

}  // namespace door
