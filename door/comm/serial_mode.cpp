// The door's own serial driver on the caller's line.
#include "door/comm/serial_mode.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "door/comm/waits.h"
#include "door/ending.h"
#include "door/numbers.h"
#include "platform/ascii.h"

namespace door {
namespace {

// SerialSettings takes a speed only when it equals one of these, so 2401 is refused and not
// rounded to 2400.
constexpr long kSpeeds[] = {75,   110,  150,  300,   600,   1200,  1800,
                            2400, 4800, 9600, 19200, 38400, 57600, 115200};
// What the driver is asked for besides speed and framing: carrier, CTS and
// DSR watched, DTR raised.
const char* const kOptions[] = {"CD", "CS", "DS", "DT"};

// A serial line that cannot be opened ends the run: the sysop is told why on
// the screen and the log keeps a line.
[[noreturn]] void SerialOpenFailed(const Door& door, const std::string& reason) {
  // DeviceText checks nothing, so it can also name a device whose settings were just refused, with
  // the bad parameter in view.
  const std::string device = DeviceText(door);
  throw Ending::CannotGoOn(platform::RunFailure::kLine,
                           "cannot open serial port " + device + ": " + reason,
                           "Cannot open " + device + ": " + reason,
                           "Cannot open serial port " + device + ": " + reason + "\r\n");
}

// BBS packages write "38400 BAUD,N,8,1 " or "N, 8, 1": the blanks and tabs
// around each parameter are not part of it. A drop file that gives the bare
// speed still means the usual framing.
std::vector<std::string> ParamParts(const Session& s) {
  // The default stands in only for wholly empty parameters. A short "N,8" is not filled up: in
  // SerialSettings the first option, CD, then lands in the stop bits' place and is refused.
  const std::string params = s.LineParams.empty() ? std::string("N,8,1") : s.LineParams;
  // Starting with one empty part keeps back() valid, and a trailing comma leaves an empty last
  // part.
  std::vector<std::string> parts(1);
  for (const char ch : params) {
    if (ch == ',') {
      parts.emplace_back();
    } else {
      parts.back() += ch;
    }
  }
  for (std::string& part : parts) {
    const std::size_t first = part.find_first_not_of(" \t");
    const std::size_t last = part.find_last_not_of(" \t");
    // A part of blanks alone has no first character to keep, and substr would throw on npos.
    part = first == std::string::npos ? "" : part.substr(first, last - first + 1);
  }
  return parts;
}

std::string SpeedText(const Session& s) {
  // A blank left in front would make AllDigits refuse the speed.
  std::string speed = FormatDisplay(s.BaudRate);
  if (!speed.empty() && speed.front() == ' ') speed.erase(0, 1);
  return speed;
}

bool AllDigits(const std::string& text) {
  // all_of is true for an empty text, so emptiness is tested first.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
    return std::isdigit(static_cast<unsigned char>(ch)) != 0;
  });
}

bool KnownOption(const std::string& option) {
  // These four may carry a number: CS and CS500 pass, CSX does not. The names are upper case, so
  // the caller raises the text first.
  for (const char* name : {"CD", "CS", "DS", "OP"}) {
    const std::string prefix(name);
    if (option.rfind(prefix, 0) == 0) {
      const std::string rest = option.substr(prefix.size());
      return rest.empty() || AllDigits(rest);
    }
  }
  return option == "DT" || option == "RS" || option == "LF" || option == "BIN" || option == "ASC" ||
         option == "PE";
}

}  // namespace

std::string DeviceText(const Door& door) {
  std::string text = "COM" + FormatNumber(door.session.ComPort) + ":" + SpeedText(door.session);
  for (const std::string& part : ParamParts(door.session)) text += "," + part;
  for (const char* option : kOptions) text += std::string(",") + option;
  return text;
}

// The parts run speed, parity, data bits, stop bits, then options. The speed, at least one
// parameter and the four options of kOptions make six or more, so parts[0] to parts[3] exist. A
// refusal leaves the fields before it already set.
bool SerialSettings(const Door& door, platform::LineSettings& settings, std::string& error) {
  std::vector<std::string> parts = ParamParts(door.session);
  parts.insert(parts.begin(), SpeedText(door.session));
  parts.insert(parts.end(), std::begin(kOptions), std::end(kOptions));
  for (std::string& part : parts) part = platform::AsciiUpper(part);

  // Six digits at most, 999999, fit a long, so stol below cannot throw.
  if (!AllDigits(parts[0]) || parts[0].size() > 6) {
    error = "speed '" + parts[0] + "' is not a number";
    return false;
  }
  settings.speed = std::stol(parts[0]);
  if (std::find(std::begin(kSpeeds), std::end(kSpeeds), settings.speed) == std::end(kSpeeds)) {
    error = "speed " + parts[0] + " is not supported";
    return false;
  }
  if (parts[1].size() != 1 || std::string("NEOMS").find(parts[1][0]) == std::string::npos) {
    error = "parity '" + parts[1] + "' is not N, E, O, M or S";
    return false;
  }
  settings.parity = parts[1][0];
  if (parts[2].size() != 1 || parts[2][0] < '5' || parts[2][0] > '8') {
    error = "data bits '" + parts[2] + "' are not 5 to 8";
    return false;
  }
  settings.dataBits = parts[2][0] - '0';
  if (parts[3] != "1" && parts[3] != "2") {
    error = "stop bits '" + parts[3] + "' are not 1 or 2";
    return false;
  }
  settings.stopBits = parts[3][0] - '0';
  for (std::size_t i = 4; i < parts.size(); ++i) {
    if (!KnownOption(parts[i])) {
      error = "option '" + parts[i] + "' is not known";
      return false;
    }
  }
  return true;
}

void SerialOpen(Door& door) {
  const Session& s = door.session;
  // The old line is closed before the speed and port are looked at, so a speed of 0 leaves no line
  // open.
  SerialClose(door);
  if (s.BaudRate == 0 || s.ComPort < 1 || s.ComPort > 4) return;
  platform::LineRequest request;
  request.com = s.ComPort;
  std::string error;
  if (!SerialSettings(door, request.settings, error)) SerialOpenFailed(door, error);
  if (!door.machine.line.Open(request, error)) {
    SerialOpenFailed(door, error.empty() ? "cannot be opened" : error);
  }
  door.lineOpen = true;
}

void SerialClose(Door& door) {
  if (!door.lineOpen) return;
  platform::CallerLine& line = door.machine.line;
  // Waiting output is drained while the port is still open.
  line.Drain();
  line.SetDtr(true);
  line.SetRts(false);
  line.Close();
  door.lineOpen = false;
}

std::string SerialTake(Door& door, std::size_t most) {
  std::string got;
  if (!door.lineOpen) return got;
  platform::CallerLine& line = door.machine.line;
  while (got.size() < most) {
    const int waiting = line.Waiting();
    if (waiting <= 0) break;
    // With 4000 bytes held, a limit of 4096 and 300 waiting, room is 96: that many are taken and
    // the rest stay for the next read.
    const std::size_t room = most - got.size();
    got +=
        line.Take(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(waiting), room)));
  }
  // An empty read leaves RxStatus as it was, and GetRemoteChar's loop depends on that value.
  if (!got.empty()) door.session.RxStatus = 0;
  return got;
}

void SerialHangUp(Door& door) {
  platform::CallerLine& line = door.machine.line;
  // Two rounds of 2 + 1 seconds take about 6 and end with DTR raised; a stop asked for by the
  // system cuts the waits short, but the toggles are still made.
  for (int i = 0; i < 2; ++i) {
    line.SetDtr(false);
    WaitSeconds(door, 2);
    line.SetDtr(true);
    WaitSeconds(door, 1);
  }
}

}  // namespace door
