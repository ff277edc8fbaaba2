// Our own FOSSIL driver, on the machine's COM ports: FOSSIL port p is COM p+1.
// It answers initialisation with 1954h when that COM's binding opens.
#pragma once

#include "platform/com_port.h"
#include "platform/platform.h"

namespace platform {

class FossilEmulator : public Fossil {
 public:
  // `screen` is where service 13h writes (the console driver).
  FossilEmulator(ComPorts& ports, Console& screen, bool installed = true);

  void Transmit(int port, std::uint8_t ch) override;
  std::uint16_t Receive(int port) override;
  std::uint16_t Status(int port) override;
  std::uint16_t Initialize(int port) override;
  void Deinitialize(int port) override;
  void SetDtr(int port, bool raised) override;
  void PurgeOutput(int port) override;
  void PurgeInput(int port) override;
  std::uint16_t Peek(int port) override;
  void WriteScreen(std::uint8_t ch) override;

 private:
  ComPort* Active(int port);
  ComPorts& ports_;
  Console& screen_;
  bool installed_;
  int active_ = -1;  // the FOSSIL port initialised, -1 none
};

}  // namespace platform
