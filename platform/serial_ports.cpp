// The door's own serial driver and the UART registers, on the COM ports.
#include "platform/serial_ports.h"

#include <cctype>
#include <vector>

#include "platform/ascii.h"

namespace platform {
namespace {

// Turns a device text such as COM1:9600,N,8,1 into line settings and opens a channel on the port
// it names. The text is parsed first, then the port is fetched and its line configured, and only
// after that do the modem lines go up, so a failing step ends the open with its reason. The
// register half works on the same ComPorts, so a channel and a direct register write change one
// shared modem control value.
constexpr long kSpeeds[] = {75,   110,  150,  300,   600,   1200,  1800,
                            2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Empty fields are kept: "9600,,8,1" gives four parts, the second one empty, and the parser's
// length tests then refuse it. Upper case is applied here, so parity and options match in either
// case.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char ch : text) {
    if (ch == ',') {
      parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  parts.push_back(part);
  for (std::string& each : parts) each = AsciiUpper(each);
  return parts;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

// After one of the four prefixes come digits or nothing: CS and CS500 pass, CSX does not. Options
// are checked but leave no trace in the settings.
bool KnownOption(const std::string& option) {
  static const char* const kWithNumber[] = {"CD", "CS", "DS", "OP"};
  for (const char* name : kWithNumber) {
    const std::string prefix(name);
    if (option.rfind(prefix, 0) == 0) {
      const std::string rest = option.substr(prefix.size());
      return rest.empty() || AllDigits(rest);
    }
  }
  return option == "DT" || option == "RS" || option == "LF" || option == "BIN" || option == "ASC" ||
         option == "PE";
}

// Uses a port it does not own, so the ComPort must live until Close. A null port_ is the closed
// state: writes are dropped, reads give nothing, and a second Close, such as the destructor's,
// does nothing.
class LineSerialChannel : public SerialChannel {
 public:
  explicit LineSerialChannel(ComPort& port) : port_(&port) {}
  ~LineSerialChannel() override { Close(); }

  void Write(std::uint8_t ch) override {
    if (port_) port_->Queue(ch);
  }
  int Waiting() override { return port_ ? port_->Waiting() : 0; }
  std::string Read(int n) override { return port_ ? port_->Take(n) : std::string(); }
  void Close() override {
    if (!port_) return;
    port_->Drain();
    // DTR stays raised so the modem keeps the call; RTS drops.
    port_->SetModemControl(static_cast<std::uint8_t>((port_->ModemControl() | kMcrDtr) & ~kMcrRts));
    port_ = nullptr;
  }

 private:
  ComPort* port_;
};

}  // namespace

bool ParseDeviceText(const std::string& text, int& com, LineSettings& settings,
                     std::string& error) {
  const auto colon = text.find(':');
  // The colon must stand right after a single digit, so COM10: is refused, and so is mixed case
  // such as Com1:.
  if (text.size() < 5 || colon != 4 ||
      (text.compare(0, 3, "COM") != 0 && text.compare(0, 3, "com") != 0) || text[3] < '1' ||
      text[3] > '4') {
    error = "not a COM1 to COM4 device";
    return false;
  }
  com = text[3] - '0';
  const std::vector<std::string> parts = SplitCommas(text.substr(colon + 1));
  if (parts.size() < 4) {
    error = "speed, parity, data bits and stop bits are needed";
    return false;
  }
  // Six digits are enough for 115200, the highest speed in the table, and keep std::stol from
  // overflowing.
  if (!AllDigits(parts[0]) || parts[0].size() > 6) {
    error = "speed '" + parts[0] + "' is not a number";
    return false;
  }
  settings.speed = std::stol(parts[0]);
  bool known = false;
  for (long speed : kSpeeds) known = known || speed == settings.speed;
  if (!known) {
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

std::unique_ptr<SerialChannel> LineSerialPorts::Open(const std::string& deviceText,
                                                     std::string& error) {
  int com = 0;
  LineSettings settings;
  if (!ParseDeviceText(deviceText, com, settings, error)) return nullptr;
  ComPort* port = ports_.Get(com, error);
  if (!port) return nullptr;
  if (!port->line().Configure(settings, error)) return nullptr;
  // Added to the bits already set, so the others stay as they were.
  port->SetModemControl(
      static_cast<std::uint8_t>(port->ModemControl() | kMcrDtr | kMcrRts | kMcrOut2));
  return std::make_unique<LineSerialChannel>(*port);
}

// Offsets 4 and 6 are modem control and modem status, 3FCh and 3FEh for the base 3F8h. Other
// offsets, and a COM that is not open, read as 0.
std::uint8_t UartPorts::In(std::uint16_t port) {
  int offset = 0;
  const int com = ComOfUartPort(port, offset);
  ComPort* open = ports_.GetIfOpen(com);
  if (!open) return 0;
  if (offset == 4) return open->ModemControl();
  if (offset == 6) return open->ModemStatus();
  return 0;
}

// Only modem control takes a write; a value for another offset or for a COM that is not open is
// dropped.
void UartPorts::Out(std::uint16_t port, std::uint8_t value) {
  int offset = 0;
  const int com = ComOfUartPort(port, offset);
  ComPort* open = ports_.GetIfOpen(com);
  if (open && offset == 4) open->SetModemControl(value);
}

}  // namespace platform
