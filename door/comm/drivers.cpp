// The driver modes at start-up (FOSSIL, the door's own serial driver, local),
// the console and serial channels, and the FOSSIL housekeeping calls.
#include "door/comm/drivers.h"

#include <cstdint>
#include <string>

#include "door/comm/output.h"
#include "door/screen/ansi.h"
#include "door/screen/boxes.h"
#include "door/session/exits.h"
#include "door/session/log.h"
#include "door/session/numbers.h"

namespace door {
namespace {

// Standard PC base addresses of COM1 to COM4.
constexpr std::int16_t kUartBase[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::size_t kLogTextMax = 78;

bool IsSerialCom(std::int16_t com) {
  return com >= 1 && com <= 4;
}

// A serial channel that cannot be opened ends the run in order: the sysop is
// told why on the screen, the log keeps a line, and ExitDoor hands back.
[[noreturn]] void SerialOpenFailed(Door& door, const std::string& device,
                                   const std::string& reason) {
  door.machine.process.CouldNotRun(platform::RunFailure::kLine,
                                   "cannot open serial port " + device + ": " + reason);
  ConsolePrint(door, "Cannot open serial port " + device + ": " + reason + "\r\n");
  std::string line = "Cannot open " + device + ": " + reason;
  if (line.size() > kLogTextMax) line.resize(kLogTextMax);
  WriteLog(door, line);
  ExitDoor(door);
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

// Where and how long a log notice held for the set-up screen is shown: the
// row below the banner box, for long enough to read it.
constexpr std::int16_t kLogNoticeRow = 7;
constexpr double kLogNoticeSeconds = 3;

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
  if (!channel) SerialOpenFailed(door, device, error.empty() ? "cannot be opened" : error);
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

void FossilDeinit(Door& door) {
  door.machine.fossil.Deinitialize(door.session.ComPort);
  LocalOnly(door, [&] { AnsiColor(door, AttrNormal, AttrNormal, White, Black); });
  door.session.RemoteOn = 0;
}

void CommInit(Door& door) {
  Session& s = door.session;
  if (s.FossilFlag == -1 && s.Online == 1) {
    const std::uint16_t ax = door.machine.fossil.Initialize(s.ComPort);
    if (ax == platform::kFossilPresent) {
      AnsiColor(door, AttrBlink, AttrBold, Red, Black);
      LocalText(door, "FOSSIL FOUND!", 1);
      AnsiColor(door, AttrNormal, AttrNormal, White, Black);
      PurgeBuffers(door);
      WriteLog(door, "FOSSIL present and ACTIVATED!");
    } else {
      ConsolePrint(door, "\aCannot Initialize FOSSIL!!\a\r\n");
      WriteLog(door, "Fossil Not Active.  Normal Comm routines used!");
      // Back to the door's own driver, which numbers the port from COM1.
      s.FossilFlag = 0;
      s.ComPort = static_cast<std::int16_t>(s.ComPort + 1);
      OpenPorts(door);
    }
  } else {
    WriteLog(door, "FOSSIL overridden or Not Present.  Normal Comm Routines activated!");
    OpenPorts(door);
  }
  ShowBanner(door);
  if (door.variant.afterBanner) door.variant.afterBanner(door);
  door.localScreenSetUp = true;
  if (!door.logTroubleHeld.empty()) {
    // Under the banner, with time to read it before the chat screen is drawn.
    LocalOnly(door, [&] {
      AnsiColor(door, AttrNormal, AttrBold, White, Black);
      AnsiLocate(door, kLogNoticeRow, 1);
    });
    ShowHeldLogTrouble(door);
    WaitSeconds(door, kLogNoticeSeconds);
  }
}

}  // namespace door
