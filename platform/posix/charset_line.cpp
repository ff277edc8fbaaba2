// The caller's terminal encoding on a line of the real machine.
#include "platform/posix/charset_line.h"

namespace posix {

CharsetLine::CharsetLine(std::unique_ptr<platform::Line> inner,
                         std::shared_ptr<const CallerEncoding> encoding)
    : inner_(std::move(inner)), encoding_(std::move(encoding)), utf8_(encoding_->utf8) {}

void CharsetLine::FollowEncoding() {
  if (utf8_ == encoding_->utf8) return;
  utf8_ = encoding_->utf8;
  out_.Reset();
  in_.Reset();
}

std::size_t CharsetLine::Send(const std::string& bytes) {
  if (!pending_.empty()) pending_.erase(0, inner_->Send(pending_));
  if (!pending_.empty() || bytes.empty()) return 0;  // the line is full: the port keeps its bytes
  FollowEncoding();
  if (!utf8_) return inner_->Send(bytes);

  // The translator's state after each byte depends on the bytes before it,
  // so the bytes not taken are translated again from where it stood.
  const Cp437ToUtf8 before = out_;
  std::string wire;
  ends_.clear();
  for (const char ch : bytes) {
    out_.Put(static_cast<std::uint8_t>(ch), wire);
    ends_.push_back(wire.size());
  }
  const std::size_t sent = inner_->Send(wire);
  if (sent == wire.size()) return bytes.size();

  std::size_t taken = 0;
  while (taken < ends_.size() && ends_[taken] <= sent) ++taken;
  const std::size_t start = taken == 0 ? 0 : ends_[taken - 1];
  if (start < sent) {  // a character went out in part: it counts as taken
    pending_ = wire.substr(sent, ends_[taken] - sent);
    ++taken;
  }
  out_ = before;
  std::string again;
  for (std::size_t i = 0; i < taken; ++i) out_.Put(static_cast<std::uint8_t>(bytes[i]), again);
  return taken;
}

void CharsetLine::Receive(std::string& into) {
  if (!pending_.empty()) pending_.erase(0, inner_->Send(pending_));
  FollowEncoding();
  if (!utf8_) {
    inner_->Receive(into);
    return;
  }
  std::string wire;
  inner_->Receive(wire);
  for (const char ch : wire) in_.Put(static_cast<std::uint8_t>(ch), into);
}

void CharsetLine::SetOutputs(bool dtr, bool rts) {
  // What the door sent leaves before a hang-up.
  if (!dtr && !pending_.empty()) pending_.erase(0, inner_->Send(pending_));
  inner_->SetOutputs(dtr, rts);
}

}  // namespace posix
