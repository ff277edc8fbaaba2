// The caller's terminal encoding on a line of the real machine.
#include "platform/posix/charset_line.h"

namespace posix {

CharsetLine::CharsetLine(std::unique_ptr<platform::Line> inner,
                         std::shared_ptr<const CallerEncoding> encoding)
    : LineFilter(std::move(inner)), encoding_(std::move(encoding)), utf8_(encoding_->utf8) {}

void CharsetLine::FollowEncoding() {
  if (utf8_ == encoding_->utf8) return;
  utf8_ = encoding_->utf8;
  out_.Reset();
  in_.Reset();
}

std::size_t CharsetLine::Send(std::string_view bytes) {
  if (!pending_.empty()) pending_.erase(0, inner().Send(pending_));
  if (!pending_.empty() || bytes.empty()) return 0;  // the line is full: the port keeps its bytes
  FollowEncoding();
  if (!utf8_) return inner().Send(bytes);

  const Cp437ToUtf8 before = out_;
  // The scratch only grows: it is not cleared and filled again for every send.
  const std::size_t room = bytes.size() * Cp437ToUtf8::kMostBytes;
  if (wire_.size() < room) wire_.resize(room);
  const std::string_view wire(wire_.data(), out_.Put(bytes, wire_.data()));
  const std::size_t sent = inner().Send(wire);
  if (sent == wire.size()) return bytes.size();

  // Only part went out. The translator's state after each byte depends on
  // the bytes before it, so it translates again from where it stood, up to
  // the first byte whose translation did not go out whole; a character that
  // went out in part counts as taken, and its tail waits here.
  out_ = before;
  std::size_t taken = 0, end = 0;
  char scratch[Cp437ToUtf8::kMostBytes];
  while (end < sent && taken < bytes.size())
    end += out_.Put(static_cast<std::uint8_t>(bytes[taken++]), scratch);
  if (end > sent) pending_.assign(wire.substr(sent, end - sent));
  return taken;
}

void CharsetLine::SendHeld() {
  LineFilter::SendHeld();
  if (!pending_.empty()) pending_.erase(0, inner().Send(pending_));
}

void CharsetLine::Receive(std::string& into) {
  if (!pending_.empty()) pending_.erase(0, inner().Send(pending_));
  FollowEncoding();
  if (!utf8_ && !encoding_->utf8TypingToo) {
    inner().Receive(into);
    return;
  }
  std::string wire;
  inner().Receive(wire);
  if (!utf8_) {
    Utf8OrCp437(wire, into);
    return;
  }
  for (const char ch : wire) in_.Put(static_cast<std::uint8_t>(ch), into);
}

void CharsetLine::SetOutputs(bool dtr, bool rts) {
  // What the door sent leaves before a hang-up.
  if (!dtr && !pending_.empty()) pending_.erase(0, inner().Send(pending_));
  inner().SetOutputs(dtr, rts);
}

}  // namespace posix
