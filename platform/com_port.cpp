// A COM port's buffers and modem registers on top of its Line.
#include "platform/com_port.h"

namespace platform {
namespace {
// Bytes the transmit buffer holds before a write waits for the line.
constexpr std::size_t kTransmitLimit = 4096;
// Bytes the receive buffer takes from the line before it leaves the rest
// there: a caller who floods faster than the door reads is held back by the
// line's own flow control, not stored here without end.
constexpr std::size_t kReceiveLimit = 64 * 1024;
}  // namespace

ComPort::ComPort(std::unique_ptr<Line> line) : line_(std::move(line)) {}

void ComPort::Pump() {
  Receive();
  Flush();
}

void ComPort::Receive() {
  if (rx_.size() - rxAt_ < kReceiveLimit) line_->Receive(rx_);
}

void ComPort::Flush() {
  if (tx_.empty()) return;
  const std::size_t sent = line_->Send(tx_);
  tx_.erase(0, sent);
}

int ComPort::Waiting() {
  Receive();
  return static_cast<int>(rx_.size() - rxAt_);
}

std::string ComPort::Take(int n) {
  if (n <= 0) return {};
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), rx_.size() - rxAt_);
  std::string out = rx_.substr(rxAt_, count);
  rxAt_ += count;
  // Taken bytes are dropped in one go now and then, not moved up one by one:
  // a FOSSIL takes a byte at a time from a buffer of thousands.
  if (rxAt_ == rx_.size()) {
    rx_.clear();
    rxAt_ = 0;
  } else if (rxAt_ >= 4096 && rxAt_ * 2 >= rx_.size()) {
    rx_.erase(0, rxAt_);
    rxAt_ = 0;
  }
  return out;
}

int ComPort::PeekByte() {
  if (rxAt_ == rx_.size()) line_->Receive(rx_);
  if (rxAt_ == rx_.size()) return -1;
  return static_cast<std::uint8_t>(rx_[rxAt_]);
}

void ComPort::PurgeInput() {
  line_->Receive(rx_);
  rx_.clear();
  rxAt_ = 0;
}

void ComPort::Queue(std::uint8_t ch) {
  tx_ += static_cast<char>(ch);
  if (tx_.size() >= kTransmitLimit) {
    // The buffer is full: give the line what it takes now. A line that takes
    // nothing (a stalled reader) loses the oldest output rather than the door
    // stalling with it, as a modem with flow control off would.
    Flush();
    if (tx_.size() >= kTransmitLimit) tx_.erase(0, tx_.size() - kTransmitLimit / 2);
  }
}

bool ComPort::TransmitEmpty() {
  Flush();
  return tx_.empty();
}

// What the line takes at once has left already, as it would have from a UART
// long before the door got round to purging; only what is still waiting goes.
void ComPort::PurgeOutput() {
  Flush();
  tx_.clear();
}

void ComPort::SetModemControl(std::uint8_t mcr) {
  const bool dtrChanged = ((mcr ^ mcr_) & kMcrDtr) != 0;
  const bool rtsChanged = ((mcr ^ mcr_) & kMcrRts) != 0;
  mcr_ = mcr;
  if (dtrChanged || rtsChanged) {
    if ((mcr & kMcrDtr) == 0) Flush();  // what was sent leaves before the line drops
    line_->SetOutputs((mcr & kMcrDtr) != 0, (mcr & kMcrRts) != 0);
  }
}

std::uint8_t ComPort::ModemStatus() {
  const ModemInputs in = line_->Inputs();
  std::uint8_t msr = 0;
  if (in.dcd) msr |= kMsrDcd;
  if (in.ri) msr |= kMsrRi;
  if (in.dsr) msr |= kMsrDsr;
  if (in.cts) msr |= kMsrCts;
  return msr;
}

void ComPorts::Bind(int com, Opener opener) {
  if (com < 1 || com > 4) return;
  slots_[static_cast<std::size_t>(com)] = Slot{std::move(opener), nullptr};
}

bool ComPorts::IsBound(int com) const {
  return com >= 1 && com <= 4 && static_cast<bool>(slots_[static_cast<std::size_t>(com)].opener);
}

ComPort* ComPorts::Get(int com, std::string& error) {
  if (!IsBound(com)) {
    error = "COM" + std::to_string(com) + " is not bound on this machine";
    return nullptr;
  }
  Slot& slot = slots_[static_cast<std::size_t>(com)];
  if (!slot.port) {
    std::unique_ptr<Line> line = slot.opener(error);
    if (!line) return nullptr;
    slot.port = std::make_unique<ComPort>(std::move(line));
  }
  return slot.port.get();
}

ComPort* ComPorts::GetIfOpen(int com) {
  if (com < 1 || com > 4) return nullptr;
  return slots_[static_cast<std::size_t>(com)].port.get();
}

void ComPorts::PumpAll() {
  for (auto& slot : slots_) {
    if (slot.port) slot.port->Pump();
  }
}

void ComPorts::FlushAll() {
  for (auto& slot : slots_) {
    if (slot.port) slot.port->Flush();
  }
}

int ComOfUartPort(std::uint16_t port, int& offset) {
  static constexpr std::uint16_t kBases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int i = 0; i < 4; ++i) {
    if (port >= kBases[i] && port < kBases[i] + 8) {
      offset = port - kBases[i];
      return i + 1;
    }
  }
  offset = 0;
  return 0;
}

}  // namespace platform
