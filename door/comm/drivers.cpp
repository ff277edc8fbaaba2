// The serial channel of the door's own driver and the FOSSIL's purge.
#include "door/comm/drivers.h"

#include <cstdint>
#include <string>

#include "door/ending.h"
#include "door/numbers.h"

namespace door {
namespace {

// Standard PC base addresses of COM1 to COM4.
constexpr std::int16_t kUartBase[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

bool IsSerialCom(std::int16_t com) {
  return com >= 1 && com <= 4;
}

// A serial channel that cannot be opened ends the run: the sysop is told why
// on the screen and the log keeps a line.
[[noreturn]] void SerialOpenFailed(const std::string& device, const std::string& reason) {
  throw Ending::CannotGoOn(platform::RunFailure::kLine,
                           "cannot open serial port " + device + ": " + reason,
                           "Cannot open " + device + ": " + reason,
                           "Cannot open serial port " + device + ": " + reason + "\r\n");
}

// BBS packages write "38400 BAUD,N,8,1 " or "N, 8, 1": the blanks and tabs
// around each parameter are not part of it.
std::string TrimParts(const std::string& params) {
  std::string out, part;
  const auto flush = [&] {
    const std::size_t first = part.find_first_not_of(" \t");
    const std::size_t last = part.find_last_not_of(" \t");
    if (first != std::string::npos) out += part.substr(first, last - first + 1);
    part.clear();
  };
  for (const char ch : params) {
    if (ch == ',') {
      flush();
      out += ',';
    } else {
      part += ch;
    }
  }
  flush();
  return out;
}

}  // namespace

std::string DeviceText(const Door& door) {
  const Session& s = door.session;
  std::string speed = FormatDisplay(s.BaudRate);
  if (!speed.empty() && speed.front() == ' ') speed.erase(0, 1);
  // A drop file that gives the bare speed still means the usual framing.
  const std::string params = s.LineParams.empty() ? std::string("N,8,1") : TrimParts(s.LineParams);
  return "COM" + FormatNumber(s.ComPort) + ":" + speed + "," + params + ",CD,CS,DS,DT";
}

void ClosePorts(Door& door) {
  if (door.serialChannel) {
    door.serialChannel->Close();
    door.serialChannel.reset();
  }
}

void OpenPorts(Door& door) {
  Session& s = door.session;
  ClosePorts(door);
  if (s.BaudRate == 0) return;
  if (!IsSerialCom(s.ComPort)) return;

  const std::string device = DeviceText(door);
  std::string error;
  auto channel = door.machine.serial.Open(device, error);
  if (!channel) SerialOpenFailed(device, error.empty() ? "cannot be opened" : error);
  door.serialChannel = std::move(channel);
  const std::int16_t base = kUartBase[s.ComPort - 1];
  s.ModemControlPort = static_cast<std::int16_t>(base + 4);
  s.ModemStatusPort = static_cast<std::int16_t>(base + 6);
}

void PurgeBuffers(Door& door) {
  // Made in every mode; only a FOSSIL that holds the port acts on them.
  door.machine.fossil.PurgeOutput(door.session.ComPort);
  door.machine.fossil.PurgeInput(door.session.ComPort);
}

}  // namespace door
