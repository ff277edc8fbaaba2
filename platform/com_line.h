// The caller-line service over the machine's COM ports, shared by both
// machines: the door opens one COM port for its FOSSIL mode or its own
// serial driver, and works the line through it.
#pragma once

#include "platform/com_port.h"
#include "platform/platform.h"

namespace platform {

class ComLine : public CallerLine {
 public:
  // `fossilInstalled`: false on a machine without a FOSSIL driver, where the
  // FOSSIL mode's open is refused.
  ComLine(ComPorts& ports, bool fossilInstalled) : ports_(ports), fossil_(fossilInstalled) {}

  void SetFossilInstalled(bool installed) { fossil_ = installed; }

  bool Open(const LineRequest& request, std::string& error) override;
  void Send(std::uint8_t ch) override {
    if (open_) open_->Queue(ch);
  }
  int Waiting() override { return open_ ? open_->Waiting() : 0; }
  int Peek() override { return open_ ? open_->PeekByte() : -1; }
  std::string Take(int n) override { return open_ ? open_->Take(n) : std::string(); }
  bool Carrier() override { return open_ && open_->Carrier(); }
  bool AllSent() override { return !open_ || open_->TransmitEmpty(); }
  void SetDtr(bool raised) override {
    if (open_) open_->SetOutputs(raised, open_->Rts());
  }
  bool CanHangUp() override { return !open_ || open_->line().CanHangUp(); }
  void SetRts(bool raised) override {
    if (open_) open_->SetOutputs(open_->Dtr(), raised);
  }
  void Purge() override;
  void Drain() override {
    if (open_) open_->Drain();
  }
  // What the door's open set on the line goes back as it was found.
  void Close() override {
    if (open_) open_->line().Release();
    open_ = nullptr;
  }

 private:
  ComPorts& ports_;
  bool fossil_;
  ComPort* open_ = nullptr;
};

}  // namespace platform
