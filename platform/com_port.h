// One COM port of the machine: a Line with the receive and transmit buffers
// that the FOSSIL driver and the door's serial driver keep, and its DTR and
// RTS. The caller-line service (com_line.h) works the port the door opened.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/line.h"

namespace platform {

// How long a line may take nothing at all while output waits for it before
// it counts as dropped: as long as the door waits for a key before it gives
// up on a caller.
constexpr double kStalledLine = 180;
// How long closing a port waits for a line that takes nothing.
constexpr double kDrainStall = 10;

// How a port waits while its line takes nothing more: the machine's own
// wait, which keeps painting the sysop's screen, keeps the keys typed
// meanwhile and notices hang-ups and signals. `pass` waits once, until
// something happened or `deadline` (on the `now` clock) came; false, at
// once or after the pass, when waiting must end (the system asked the door
// to stop).
struct RoomWait {
  std::function<double()> now;
  std::function<bool(double deadline)> pass;
};

class ComPort {
 public:
  explicit ComPort(std::unique_ptr<Line> line, const RoomWait* wait = nullptr);

  Line& line() { return *line_; }

  // Takes what has arrived and sends what is buffered, without blocking.
  void Pump();

  // Receive side. A line the machine's wait watches (one with a poll
  // descriptor) is read when the wait saw input on it (ReceiveFromLine), so
  // a look at the buffer costs no system call; other lines are read on
  // every look.
  int Waiting();
  std::string Take(int n);  // oldest first
  int PeekByte();           // -1 when nothing is waiting
  void PurgeInput();
  void ReceiveFromLine();    // what has arrived, while the buffer has room
  bool ReceiveFull() const;  // the buffer takes nothing more for now

  // Transmit side: bytes are buffered and leave on the next pump (the door
  // pumps when it waits). A full buffer waits for the line to take half of
  // it (RoomWait), so no output is ever dropped while the caller is there.
  // The wait ends early when the carrier goes or the system asks the door to
  // stop; a line that took nothing for kStalledLine counts as dropped from
  // then on (no carrier; output goes nowhere).
  // The door queues each character on its own: room in the buffer, the
  // usual case, is one store into an array of the port's own (a string's
  // append, left out of line, cost a call per byte).
  void Queue(std::uint8_t ch) {
    if (!stalled_ && txSize_ + 1 < kTransmitLimit) {
      tx_[txSize_++] = static_cast<char>(ch);
      return;
    }
    QueueAtLimit(ch);
  }
  bool TransmitEmpty() const { return txSize_ == 0; }
  bool TransmitFull() const { return txSize_ >= kTransmitLimit; }
  void PurgeOutput();
  // Sends everything the line will take now; a watched line that refused
  // part of the last send is left alone until the wait sees room.
  void Flush();
  void RoomSeen();  // the machine's wait says the line can take more
  // Waits until everything buffered has left, as a driver's close does; a
  // line that takes nothing for kDrainStall, a lost carrier or a stop
  // request ends the wait early.
  void Drain();
  bool Stalled() const { return stalled_; }
  // Output waits to go, a write waits for room, or the line holds bytes it
  // took (Line::HoldsOutput): the machine's wait wakes when the line can
  // take more (it may have taken all while the wait began).
  bool WantsRoom() const { return txSize_ > 0 || waiting_ || line_->HoldsOutput(); }
  // The door has answered all it was sent: output is queued, the line took
  // all before it, and no input waits. Its answer may go now rather than at
  // the next wait. Not while input waits (a paste is answered once it is all
  // taken), nor while the line still has earlier output to take (a slow
  // line: the rest goes when the wait sees room), nor inside a wait for room.
  bool CaughtUp() const {
    return txSize_ > 0 && leftByFlush_ == 0 && rxAt_ == rx_.size() && !waiting_;
  }

  // The modem lines: DTR and RTS out, and carrier in (none once the line
  // was given up as stalled).
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  void SetOutputs(bool dtr, bool rts);
  bool Carrier();

 private:
  // Bytes the transmit buffer holds before a write waits for the line, and
  // what it waits down to: waiting for half the buffer, not for one byte,
  // wakes the door once per 2 kB on a slow line instead of once per byte.
  static constexpr std::size_t kTransmitLimit = 4096;
  static constexpr std::size_t kTransmitRoom = kTransmitLimit / 2;

  void Receive();  // from an unwatched line, while the receive buffer has room
  void QueueAtLimit(std::uint8_t ch);
  void DropSent(std::size_t sent);  // the first `sent` bytes have left
  void WaitForRoom();
  void SendHeld();

  std::unique_ptr<Line> line_;
  const RoomWait* wait_;
  bool stalled_ = false;
  bool waiting_ = false;         // inside WaitForRoom or Drain
  std::size_t leftByFlush_ = 0;  // what the last flush could not send
  bool heldRefused_ = false;     // the line's held bytes found it full
  std::string rx_;
  std::size_t rxAt_ = 0;  // rx_ from here on is still waiting
  // What waits to go: the buffer can hold one byte over the limit, the
  // one that found it full. A flush hands the line a view of it.
  std::array<char, kTransmitLimit + 1> tx_{};
  std::size_t txSize_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
};

// COM1 to COM4 as this machine binds them. A binding is opened when first
// used; an unbound COM, or one whose line cannot be opened, gives null.
class ComPorts {
 public:
  using Opener = std::function<std::unique_ptr<Line>(std::string& error)>;

  // How every port opened from now on waits for room in its line.
  void SetRoomWait(RoomWait wait) { wait_ = std::move(wait); }
  void Bind(int com, Opener opener);
  bool IsBound(int com) const;
  ComPort* Get(int com, std::string& error);
  ComPort* GetIfOpen(int com) {
    if (com < 1 || com > 4) return nullptr;
    return slots_[static_cast<std::size_t>(com)].port.get();
  }
  // Pumps every open port; called by the machine's Idle.
  void PumpAll();
  // Flushes every open port; called before the process ends.
  void FlushAll();
  // Some open port has caught up (ComPort::CaughtUp).
  bool AnyCaughtUp();

 private:
  struct Slot {
    Opener opener;
    std::unique_ptr<ComPort> port;
  };
  std::array<Slot, 5> slots_;  // index = COM number, 0 unused
  RoomWait wait_;
};

}  // namespace platform
