// One COM port of the machine: a Line with the receive and transmit buffers
// that the FOSSIL driver and the door's serial driver keep, and the UART's
// modem control register. Shared by the emulated FOSSIL, the serial channel
// and the port I/O, so all three see the same port.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/line.h"

namespace platform {

// UART register bits the door reads and writes.
constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut2 = 0x08;
constexpr std::uint8_t kMsrCts = 0x10;
constexpr std::uint8_t kMsrDsr = 0x20;
constexpr std::uint8_t kMsrRi = 0x40;
constexpr std::uint8_t kMsrDcd = 0x80;

class ComPort {
 public:
  explicit ComPort(std::unique_ptr<Line> line);

  Line& line() { return *line_; }

  // Takes what has arrived and sends what is buffered, without blocking.
  void Pump();

  // Receive side.
  int Waiting();                 // after a pump
  std::string Take(int n);       // oldest first
  int PeekByte();                // -1 when nothing is waiting
  void PurgeInput();

  // Transmit side: bytes are buffered and leave on the next pump (the door
  // pumps when it waits), or at once when the buffer is full.
  void Queue(std::uint8_t ch);
  bool TransmitEmpty();
  void PurgeOutput();
  void Flush();                  // sends everything the line will take now

  // Modem control register (DTR bit 0, RTS bit 1) and status register.
  std::uint8_t ModemControl() const { return mcr_; }
  void SetModemControl(std::uint8_t mcr);
  std::uint8_t ModemStatus();

 private:
  void Receive();  // from the line, while the receive buffer has room

  std::unique_ptr<Line> line_;
  std::string rx_;
  std::size_t rxAt_ = 0;  // rx_ from here on is still waiting
  std::string tx_;
  std::uint8_t mcr_ = 0;
};

// COM1 to COM4 as this machine binds them. A binding is opened when first
// used; an unbound COM, or one whose line cannot be opened, gives null.
class ComPorts {
 public:
  using Opener = std::function<std::unique_ptr<Line>(std::string& error)>;

  void Bind(int com, Opener opener);
  bool IsBound(int com) const;
  ComPort* Get(int com, std::string& error);
  ComPort* GetIfOpen(int com);
  // Pumps every open port; called by the machine's Idle.
  void PumpAll();
  // Flushes every open port; called before the process ends.
  void FlushAll();

 private:
  struct Slot {
    Opener opener;
    std::unique_ptr<ComPort> port;
  };
  std::array<Slot, 5> slots_;  // index = COM number, 0 unused
};

// The COM number of a standard UART base address and register offset, or 0.
int ComOfUartPort(std::uint16_t port, int& offset);

}  // namespace platform
