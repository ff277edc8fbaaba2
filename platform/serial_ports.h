// The door's own serial driver on the machine's COM ports, and the UART
// registers of those ports.
#pragma once

#include "platform/com_port.h"
#include "platform/platform.h"

namespace platform {

// Parses a device text "COMn:speed,parity,data,stop[,options]". False with a
// reason for a speed not in the driver's table or parameters it cannot set.
bool ParseDeviceText(const std::string& text, int& com, LineSettings& settings, std::string& error);

class LineSerialPorts : public SerialPorts {
 public:
  explicit LineSerialPorts(ComPorts& ports) : ports_(ports) {}
  std::unique_ptr<SerialChannel> Open(const std::string& deviceText, std::string& error) override;

 private:
  ComPorts& ports_;
};

// Modem control (base+4) and modem status (base+6) at the standard addresses
// 3F8h, 2F8h, 3E8h, 2E8h, mapped to the modem lines of that COM's binding.
class UartPorts : public PortIo {
 public:
  explicit UartPorts(ComPorts& ports) : ports_(ports) {}
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

 private:
  ComPorts& ports_;
};

}  // namespace platform
