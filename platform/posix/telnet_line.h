// The telnet layer over any line: commands are taken out of what arrives,
// 0xFF is doubled on the way out, and the options are answered so that the
// caller's client keeps character mode and leaves the echo to the door.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/line_filter.h"

struct telnet_t;
union telnet_event_t;

namespace posix {

class TelnetLine : public LineFilter {
 public:
  // Starts the negotiation at once: WILL ECHO, WILL SGA, DO SGA, DO NAWS.
  explicit TelnetLine(std::unique_ptr<platform::Line> inner);
  ~TelnetLine() override;
  TelnetLine(const TelnetLine&) = delete;
  TelnetLine& operator=(const TelnetLine&) = delete;

  std::size_t Send(std::string_view bytes) override;
  // The byte half sent is not offered again: its second half still goes
  // (the stream stays telnet), and the next Send takes its first byte anew.
  void OfferDropped() override;
  void Receive(std::string& into) override;
  void SetOutputs(bool dtr, bool rts) override;
  // The answers to the client's negotiation wait here while the line below is full.
  bool HoldsOutput() const override { return !pending_.empty() || LineFilter::HoldsOutput(); }
  void SendHeld() override {
    LineFilter::SendHeld();
    Flush();
  }

  // The window size the client reported (NAWS); 0 until it has.
  int WindowColumns() override { return columns_; }
  int WindowRows() const { return rows_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void TakeData(const char* bytes, std::size_t size);
  void Flush();

  telnet_t* telnet_ = nullptr;
  std::string pending_;  // telnet bytes the inner line has not taken yet
  // The first byte the port offers next went out as the first half of its
  // IAC IAC; the second half is in pending_. It counts as taken only once
  // that has gone too, so the port does not take the line for caught up.
  bool halfSent_ = false;
  std::string* data_ = nullptr;  // where received data goes during Receive
  bool afterCr_ = false;         // a CR was the last data byte: a NUL or LF after it goes
  bool restart_ = false;         // the client began compressing: the parser starts afresh
  int columns_ = 0, rows_ = 0;
};

}  // namespace posix
