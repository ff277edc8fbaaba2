// A COM port's buffers and modem registers on top of its Line.
#include "platform/com_port.h"

#include <algorithm>

namespace platform {

namespace {

// The port says it is waiting for as long as one wait lasts, however it ends.
class WaitingWhile {
 public:
  explicit WaitingWhile(bool& flag) : flag_(flag) { flag_ = true; }
  ~WaitingWhile() { flag_ = false; }
  WaitingWhile(const WaitingWhile&) = delete;
  WaitingWhile& operator=(const WaitingWhile&) = delete;

 private:
  bool& flag_;
};

// Bytes the receive buffer takes from the line before it leaves the rest
// there: a caller who floods faster than the door reads is held back by the
// line's own flow control, not stored here without end.
constexpr std::size_t kReceiveLimit = 64 * 1024;
}  // namespace

ComPort::ComPort(std::unique_ptr<Line> line, const RoomWait* wait)
    : line_(std::move(line)), wait_(wait) {}

void ComPort::Pump() {
  ReceiveFromLine();
  Flush();
}

bool ComPort::ReceiveFull() const {
  return rx_.size() - rxAt_ >= kReceiveLimit;
}

void ComPort::ReceiveFromLine() {
  if (!ReceiveFull()) line_->Receive(rx_);
}

void ComPort::Receive() {
  if (line_->PollDescriptor() < 0) ReceiveFromLine();
}

void ComPort::RoomSeen() {
  leftByFlush_ = 0;
  heldRefused_ = false;
  Flush();
}

void ComPort::Flush() {
  if (txSize_ == 0) {
    SendHeld();
    return;
  }
  if (stalled_) {
    txSize_ = 0;
    leftByFlush_ = 0;
    return;
  }
  // A line that refused part of the last send is full: asking it again
  // before the machine's wait has seen room would only hear so. A line
  // without a descriptor to wait on is asked every time.
  if (leftByFlush_ > 0 && line_->PollOutputDescriptor() >= 0) return;
  DropSent(std::min(line_->Send(std::string_view(tx_.data(), txSize_)), txSize_));
  leftByFlush_ = txSize_;
}

// With nothing of its own to send, the port still sends what the line holds:
// bytes the line took (a telnet answer, a character's tail) go as soon as it
// has room, not with the door's next output. A watched line found full is
// asked again once the wait sees room.
void ComPort::SendHeld() {
  if (stalled_ || !line_->HoldsOutput()) return;
  if (heldRefused_ && line_->PollOutputDescriptor() >= 0) return;
  line_->SendHeld();
  heldRefused_ = line_->HoldsOutput();
}

void ComPort::DropSent(std::size_t sent) {
  std::copy(tx_.begin() + static_cast<std::ptrdiff_t>(sent),
            tx_.begin() + static_cast<std::ptrdiff_t>(txSize_), tx_.begin());
  txSize_ -= sent;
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
  if (rxAt_ == rx_.size()) Receive();
  if (rxAt_ == rx_.size()) return -1;
  return static_cast<std::uint8_t>(rx_[rxAt_]);
}

void ComPort::PurgeInput() {
  line_->Receive(rx_);
  rx_.clear();
  rxAt_ = 0;
}

void ComPort::QueueAtLimit(std::uint8_t ch) {
  if (stalled_) return;  // the line was given up: nothing reaches the caller
  if (txSize_ < tx_.size()) tx_[txSize_++] = static_cast<char>(ch);
  if (txSize_ < kTransmitLimit) return;
  Flush();
  if (txSize_ >= kTransmitLimit) WaitForRoom();
}

void ComPort::Drain() {
  Flush();
  if (!wait_) return;
  const WaitingWhile waiting(waiting_);
  double lastTaken = wait_->now();
  while (txSize_ > 0 && line_->Inputs().dcd && !stalled_) {
    const double giveUp = lastTaken + kDrainStall;
    if (wait_->now() >= giveUp) return;
    const std::size_t before = txSize_;
    const bool goOn = wait_->pass(giveUp);
    Flush();
    if (txSize_ < before) lastTaken = wait_->now();
    if (!goOn) return;
  }
}

void ComPort::WaitForRoom() {
  if (!wait_) return;  // no machine to wait with: the buffer holds it all
  const WaitingWhile waiting(waiting_);
  double lastTaken = wait_->now();
  while (txSize_ > kTransmitRoom) {
    // Output to a dropped line goes nowhere; the door's next carrier check
    // ends the call.
    if (!line_->Inputs().dcd) break;
    const double giveUp = lastTaken + kStalledLine;
    if (wait_->now() >= giveUp) {
      stalled_ = true;
      txSize_ = 0;
      line_->OfferDropped();
      return;
    }
    const std::size_t before = txSize_;
    const bool goOn = wait_->pass(giveUp);
    Flush();
    if (txSize_ < before) lastTaken = wait_->now();
    if (!goOn) break;
  }
  // Waiting ended without room (the carrier went, the door is asked to
  // stop): the run is ending, and what does not fit is not kept.
  txSize_ = std::min(txSize_, kTransmitLimit);
}

// What the line takes at once has left already, as it would have from a UART
// long before the door got round to purging; only what is still waiting goes.
void ComPort::PurgeOutput() {
  Flush();
  txSize_ = 0;
  leftByFlush_ = 0;
  line_->OfferDropped();
}

void ComPort::SetOutputs(bool dtr, bool rts) {
  if (dtr == dtr_ && rts == rts_) return;
  if (!dtr) Flush();  // what was sent leaves before the line drops
  dtr_ = dtr;
  rts_ = rts;
  line_->SetOutputs(dtr, rts);
}

bool ComPort::Carrier() {
  return !stalled_ && line_->Inputs().dcd;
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
    slot.port = std::make_unique<ComPort>(std::move(line), wait_.pass ? &wait_ : nullptr);
  }
  return slot.port.get();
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

bool ComPorts::AnyCaughtUp() {
  for (auto& slot : slots_) {
    if (slot.port && slot.port->CaughtUp()) return true;
  }
  return false;
}

}  // namespace platform
