// The telnet layer, parsed with libtelnet: its option table answers the
// negotiation (RFC 1143, so no loops), we keep the data and the window size.
#include "platform/posix/telnet_line.h"

#include <libtelnet.h>

#include <cstring>
#include <utility>

namespace posix {
namespace {

// What we do ourselves (us) and let the client do (him); anything else is
// refused with WONT or DONT. The door echoes, so the client must not.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// A client that stops reading while it keeps negotiating must not make us
// hold its answers without end.
constexpr std::size_t kPendingLimit = 64 * 1024;

constexpr unsigned char kIac = 0xFF;

}  // namespace

TelnetLine::TelnetLine(std::unique_ptr<platform::Line> inner) : LineFilter(std::move(inner)) {
  telnet_ = telnet_init(kOptions, &TelnetLine::OnEvent, 0, this);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  Flush();
}

TelnetLine::~TelnetLine() {
  Flush();
  telnet_free(telnet_);
}

void TelnetLine::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* line = static_cast<TelnetLine*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      line->TakeData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (line->pending_.size() < kPendingLimit)
        line->pending_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_COMPRESS:
      if (event->compress.state != 0) line->restart_ = true;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(event->sub.buffer);
        line->columns_ = b[0] << 8 | b[1];
        line->rows_ = b[2] << 8 | b[3];
      }
      break;
    default:
      break;  // commands (NOP, AYT, ...), answered options, protocol errors: nothing to keep
  }
}

// Enter comes as CR NUL or CR LF (also split over two reads): one CR for the door.
void TelnetLine::TakeData(const char* bytes, std::size_t size) {
  if (data_ == nullptr) return;
  for (std::size_t i = 0; i < size; ++i) {
    const char ch = bytes[i];
    if (afterCr_ && (ch == '\0' || ch == '\n')) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = ch == '\r';
    data_->push_back(ch);
  }
}

void TelnetLine::Flush() {
  if (pending_.empty()) return;
  pending_.erase(0, inner().Send(pending_));
}

std::size_t TelnetLine::Send(std::string_view bytes) {
  Flush();
  if (!pending_.empty() || bytes.empty()) return 0;  // the line is full: the port keeps its bytes
  // A byte half sent before has now gone whole: it is taken, the rest is new.
  const std::size_t done = std::exchange(halfSent_, false) ? 1 : 0;
  const char* const text = bytes.data() + done;
  const std::size_t size = bytes.size() - done;
  if (size == 0) return done;
  // Into pending_, IAC doubled. Text without an IAC, nearly all the door
  // sends, is its own telnet form: we never start compressing the stream.
  if (std::memchr(text, kIac, size) == nullptr) {
    pending_.assign(text, size);
  } else {
    telnet_send(telnet_, text, size);
  }
  const std::size_t sent = inner().Send(pending_);
  if (sent == pending_.size()) {  // the usual case: all of it went
    pending_.clear();
    return bytes.size();
  }
  // Count the door's bytes whose telnet form went out whole. An IAC of which
  // only the first half went keeps its second half here and is not taken yet.
  std::size_t taken = 0, end = 0;
  while (taken < size) {
    const std::size_t width = static_cast<unsigned char>(text[taken]) == kIac ? 2 : 1;
    if (end + width > sent) {
      halfSent_ = end < sent;
      if (halfSent_) end += width;
      break;
    }
    end += width;
    ++taken;
  }
  pending_.erase(0, sent);
  pending_.resize(end - sent);
  return done + taken;
}

void TelnetLine::OfferDropped() {
  halfSent_ = false;
  LineFilter::OfferDropped();
}

void TelnetLine::Receive(std::string& into) {
  Flush();
  std::string raw;
  inner().Receive(raw);
  if (raw.empty()) return;
  data_ = &into;
  // libtelnet takes a client's IAC SB COMPRESS2 as the start of a compressed
  // stream, which the door never offered, and inflates what follows (and
  // how much of it it drops after an error depends on where reads end). One
  // byte at a time, the parser is started afresh right after that marker, so
  // every byte after it is read as plain telnet, wherever the reads end.
  for (const char ch : raw) {
    telnet_recv(telnet_, &ch, 1);
    if (restart_) {
      restart_ = false;
      telnet_free(telnet_);
      telnet_ = telnet_init(kOptions, &TelnetLine::OnEvent, 0, this);
    }
  }
  data_ = nullptr;
  Flush();  // the answers to what just came in
}

void TelnetLine::SetOutputs(bool dtr, bool rts) {
  if (!dtr) Flush();  // what was sent leaves before the line drops
  inner().SetOutputs(dtr, rts);
}

}  // namespace posix
