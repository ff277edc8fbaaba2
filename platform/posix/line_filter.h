// A line stacked on another that changes some of what passes (telnet, the
// caller's encoding): everything it does not override goes to the line below.
#pragma once

#include <memory>
#include <string>

#include "platform/line.h"

namespace posix {

// Owns the line below and hands each call straight down to it, so a subclass overrides just the
// calls whose bytes or answers it changes and reaches the lower line through inner(). The lower
// line may itself be a filter, and destroying the outermost one destroys the whole stack. It must
// not be null, since no call checks for it.
class LineFilter : public platform::Line {
 public:
  explicit LineFilter(std::unique_ptr<platform::Line> inner) : inner_(std::move(inner)) {}

  bool Configure(const platform::LineSettings& settings, std::string& error) override {
    return inner_->Configure(settings, error);
  }
  // The count is the lower line's, in the bytes handed to it.
  std::size_t Send(std::string_view bytes) override { return inner_->Send(bytes); }
  void OfferDropped() override { inner_->OfferDropped(); }
  bool HoldsOutput() const override { return inner_->HoldsOutput(); }
  void SendHeld() override { inner_->SendHeld(); }
  void Receive(std::string& into) override { inner_->Receive(into); }
  bool HasModemLines() override { return inner_->HasModemLines(); }
  platform::ModemInputs Inputs() override { return inner_->Inputs(); }
  void SetOutputs(bool dtr, bool rts) override { inner_->SetOutputs(dtr, rts); }
  bool CanHangUp() override { return inner_->CanHangUp(); }
  // Readiness on this descriptor says nothing of bytes a filter is itself holding.
  int PollDescriptor() override { return inner_->PollDescriptor(); }
  int PollOutputDescriptor() override { return inner_->PollOutputDescriptor(); }
  void Watched() override { inner_->Watched(); }
  void FarEndGone() override { inner_->FarEndGone(); }
  void Release() override { inner_->Release(); }
  int WindowColumns() override { return inner_->WindowColumns(); }

 protected:
  platform::Line& inner() { return *inner_; }

 private:
  std::unique_ptr<platform::Line> inner_;
};

}  // namespace posix
