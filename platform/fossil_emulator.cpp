// Our FOSSIL driver over the machine's COM ports.
#include "platform/fossil_emulator.h"

namespace platform {
namespace {
// Status bits: AH bit 0 data ready, bit 5 room to send, bit 6 all sent; AL
// carries the modem status with bit 3 always set, as FOSSIL drivers report.
constexpr std::uint16_t kDataReady = 0x0100;
constexpr std::uint16_t kRoom = 0x2000;
constexpr std::uint16_t kAllSent = 0x4000;
constexpr std::uint16_t kAlwaysSet = 0x0008;
constexpr std::uint16_t kReceiveTimeout = 0x8000;
}  // namespace

FossilEmulator::FossilEmulator(ComPorts& ports, Console& screen, bool installed)
    : ports_(ports), screen_(screen), installed_(installed) {}

ComPort* FossilEmulator::Active(int port) {
  if (port != active_) return nullptr;
  return ports_.GetIfOpen(port + 1);
}

std::uint16_t FossilEmulator::Initialize(int port) {
  if (!installed_ || port < 0 || port > 3) return 0;
  std::string error;
  ComPort* com = ports_.Get(port + 1, error);
  if (!com) return 0;
  active_ = port;
  com->SetModemControl(
      static_cast<std::uint8_t>(com->ModemControl() | kMcrDtr | kMcrRts | kMcrOut2));
  return kFossilPresent;
}

void FossilEmulator::Deinitialize(int port) {
  if (ComPort* com = Active(port)) com->Drain();
  if (port == active_) active_ = -1;
}

void FossilEmulator::Transmit(int port, std::uint8_t ch) {
  if (ComPort* com = Active(port)) com->Queue(ch);
}

std::uint16_t FossilEmulator::Receive(int port) {
  ComPort* com = Active(port);
  if (!com || com->PeekByte() < 0) return kReceiveTimeout;
  return static_cast<std::uint8_t>(com->Take(1)[0]);
}

std::uint16_t FossilEmulator::Status(int port) {
  ComPort* com = Active(port);
  if (!com) return 0;
  // Answered from the buffers as they stand: a status call writes nothing,
  // so a carrier check on every pass costs no write.
  std::uint16_t ax = com->ModemStatus();
  ax |= kAlwaysSet;
  if (!com->TransmitFull()) ax |= kRoom;
  if (com->TransmitEmpty()) ax |= kAllSent;
  if (com->PeekByte() >= 0) ax |= kDataReady;
  return ax;
}

void FossilEmulator::SetDtr(int port, bool raised) {
  ComPort* com = Active(port);
  if (!com) return;
  std::uint8_t mcr = com->ModemControl();
  mcr =
      raised ? static_cast<std::uint8_t>(mcr | kMcrDtr) : static_cast<std::uint8_t>(mcr & ~kMcrDtr);
  com->SetModemControl(mcr);
}

void FossilEmulator::PurgeOutput(int port) {
  if (ComPort* com = Active(port)) com->PurgeOutput();
}

void FossilEmulator::PurgeInput(int port) {
  if (ComPort* com = Active(port)) com->PurgeInput();
}

std::uint16_t FossilEmulator::Peek(int port) {
  ComPort* com = Active(port);
  if (!com) return kFossilNothing;
  const int next = com->PeekByte();
  return next < 0 ? kFossilNothing : static_cast<std::uint16_t>(next);
}

void FossilEmulator::WriteScreen(std::uint8_t ch) {
  screen_.Write(ch);
}

}  // namespace platform
