// Output to the caller and the local screen, one driver call per character,
// the caller's byte first.
#include "door/comm/output.h"

#include <cstdint>

namespace door {
namespace {

constexpr char kBell = 7;

std::uint8_t Byte(char ch) {
  return static_cast<std::uint8_t>(ch);
}

// Whether the door's output reaches the caller's line, whatever RemoteOn
// says. Without an open line (speed 0, COM above 4) the caller side is
// skipped in serial mode, as in local mode.
bool LineTakesOutput(const Door& door) {
  switch (Mode(door)) {
    case DriverMode::Fossil:
      return true;
    case DriverMode::Serial:
      return door.session.ComPort != 0 && door.lineOpen;
    case DriverMode::Local:
      break;
  }
  return false;
}

// In FOSSIL mode the bell is for the caller only, as the FOSSIL's screen
// service would beep; otherwise the console rings it too.
bool BellsLocally(const Door& door) {
  return Mode(door) != DriverMode::Fossil;
}

// The caller's side of one character, whatever RemoteOn says.
void ToCaller(Door& door, char ch) {
  if (LineTakesOutput(door)) door.machine.line.Send(Byte(ch));
}

}  // namespace

DriverMode ModeOf(const Session& s) {
  if (s.FossilFlag == -1 && s.Online != 0) return DriverMode::Fossil;
  if (s.LocalMode != 0) return DriverMode::Local;
  return DriverMode::Serial;
}

void ChooseMode(Door& door) {
  door.mode = ModeOf(door.session);
}

void SendChar(Door& door, char ch) {
  if (door.session.RemoteOn != 0) ToCaller(door, ch);
  LocalChar(door, ch);
}

void LocalChar(Door& door, char ch) {
  if (ch == kBell && !BellsLocally(door)) return;
  door.machine.console.Write(Byte(ch));
}

// What SendChar decides for each character is the same for a whole text
// (nothing in a send changes the mode, RemoteOn or the line), so a text
// decides it once; each byte still goes to the caller before the console.
void SendText(Door& door, std::string_view text, int lineEnds) {
  const bool toCaller = door.session.RemoteOn != 0 && LineTakesOutput(door);
  const bool bellsLocally = BellsLocally(door);
  platform::CallerLine& line = door.machine.line;
  platform::Console& console = door.machine.console;
  const auto send = [&](char ch) {
    if (toCaller) line.Send(Byte(ch));
    if (ch != kBell || bellsLocally) console.Write(Byte(ch));
  };
  for (const char ch : text) send(ch);
  for (int i = 0; i < lineEnds; ++i) {
    send('\r');
    send('\n');
  }
}

void SendLine(Door& door, std::string_view text) {
  SendText(door, text, 1);
}

void LocalText(Door& door, std::string_view text, int lineEnds) {
  for (char ch : text) LocalChar(door, ch);
  for (int i = 0; i < lineEnds; ++i) {
    LocalChar(door, '\r');
    LocalChar(door, '\n');
  }
}

void RemoteText(Door& door, std::string_view text) {
  for (char ch : text) ToCaller(door, ch);
}

void ConsolePrint(Door& door, std::string_view text) {
  for (char ch : text) door.machine.console.Write(Byte(ch));
}

}  // namespace door
