// One attached sysop: frames out, keys in.
#include "platform/posix/attached_sysop.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/clock.h"

namespace posix {

AttachedSysop::AttachedSysop(ConsoleDriver& console, int fd, int rows, int cols, bool utf8,
                             const std::string& term, attach::FrameReader reader,
                             const std::string& accepted, Role role)
    : console_(console),
      fd_(fd),
      reader_(std::move(reader)),
      decoder_(term.empty() ? "xterm" : term, utf8),
      rows_(rows),
      cols_(cols),
      role_(role) {
  painter_.SetTerminalSize(rows, cols);
  sizeNotice_.Size(rows, cols, MonotonicSeconds());
  if (role_ == Role::Watches) {
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &kWatcherSendBuffer, sizeof kWatcherSendBuffer);
  }
  Queue(attach::Frame(attach::kAccepted, accepted));
}

AttachedSysop::~AttachedSysop() {
  if (fd_ >= 0) ::close(fd_);
}

double AttachedSysop::NoticeDueIn(double now) const {
  // Nothing is painted while the painting is held: a notice that has had
  // its time comes down once the connection takes more, and waking for it
  // meanwhile would only spin.
  if (Held()) return -1;
  const double size = sizeNotice_.DueIn(now), news = news_.DueIn(now);
  if (size < 0) return news;
  return news < 0 ? size : std::min(size, news);
}

void AttachedSysop::Notice(const std::string& text) {
  // The status row, or the last row a smaller terminal has.
  news_.Show(text, std::min(rows_, 25), cols_, MonotonicSeconds(), kNoticeSeconds, true);
}

double AttachedSysop::LookDueIn(double now) {
  if (role_ != Role::Watches || fd_ < 0) return -1;
  if (lookAt_ <= 0 && handedSinceLook_ > 0) lookAt_ = now + kLookSeconds;
  return lookAt_ > 0 ? std::max(0.0, lookAt_ - now) : -1;
}

void AttachedSysop::LookIfDue(double now) {
  if (role_ != Role::Watches || fd_ < 0 || lookAt_ <= 0 || now < lookAt_) return;
  // What the connection holds that the watcher has not read yet (the
  // kernel's count, which is at least the bytes themselves).
  int unread = 0;
  if (::ioctl(fd_, SIOCOUTQ, &unread) != 0) unread = 0;
  if (unread <= 0 && !HasUnsent()) {
    movedAt_ = 0;  // all read
    lookAt_ = 0;
    unreadAtLook_ = 0;
    handedSinceLook_ = 0;
    return;
  }
  const auto held = static_cast<std::size_t>(std::max(unread, 0));
  const bool read = held < unreadAtLook_ + handedSinceLook_;
  if (read || movedAt_ <= 0) movedAt_ = now;
  unreadAtLook_ = held;
  handedSinceLook_ = 0;
  if (now - movedAt_ >= kStallSeconds) {
    Drop();
    return;
  }
  lookAt_ = now + kLookSeconds;
}

double AttachedSysop::KeysDueIn(double now) const {
  return decoder_.Timing() ? decoder_.DueIn(now) : -1;
}

void AttachedSysop::Farewell() {
  if (!Attached()) return;
  // The sysop sees the last screen and gets the terminal back below it.
  Paint(console_);
  Queue(attach::Frame(attach::kOutput, painter_.Leave(console_)));
  for (int tries = 0; tries < 10 && fd_ >= 0 && sent_ < out_.size(); ++tries) {
    pollfd out{fd_, POLLOUT, 0};
    // A watcher that takes nothing does not hold the door's end up either.
    if (::poll(&out, 1, 100) <= 0 && role_ == Role::Watches) return;
    Send();
  }
}

void AttachedSysop::Read() {
  if (fd_ < 0) return;
  char buffer[4096];
  for (;;) {
    // The connection is non-blocking (accepted so).
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      // Less than asked for is all there was: a key costs one read, and the
      // wait says when more comes or that the sysop has gone.
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The sysop closed the connection (or it broke): detached.
    Drop();
    return;
  }
  TakeFrames();
}

void AttachedSysop::TakeFrames() {
  char type = 0;
  std::string payload;
  while (fd_ >= 0 && reader_.Next(type, payload)) Handle(type, payload);
}

void AttachedSysop::Handle(char type, const std::string& payload) {
  int rows = 0, cols = 0;
  if (!Attached()) return;
  if (type == attach::kKeys) {
    if (role_ == Role::Types) decoder_.Feed(payload);  // a watcher's keys type nothing
  } else if (type == attach::kSize) {
    if (attach::ParseSize(payload, rows, cols)) {
      rows_ = rows;
      cols_ = cols;
      painter_.SetTerminalSize(rows, cols);
      sizeNotice_.Size(rows, cols, MonotonicSeconds());
    }
  } else if (type == attach::kDetach) {
    Paint(console_);
    Queue(attach::Frame(attach::kOutput, painter_.Leave(console_)));
    leaving_ = true;
    Send();
  }
}

void AttachedSysop::Paint(ConsoleDriver& console) {
  if (!Attached()) return;
  // Held while this far behind: the cells keep what changed, and the next
  // painting brings the terminal up to them.
  if (Held()) return;
  // Only a notice that is up needs the time: the clock is not read for every key.
  BriefNotice* const notices[] = {&sizeNotice_, &news_};
  const bool up = sizeNotice_.Up() || news_.Up();
  const double now = up ? MonotonicSeconds() : 0;
  for (BriefNotice* notice : notices) {
    if (notice->Expired(now)) painter_.Invalidate();  // the notice comes down
  }
  const std::string& painting = painter_.Render(console);
  const bool painted = !painting.empty();
  // Straight into the connection's buffer: a painting goes out with every key.
  if (painted) attach::AppendFrame(out_, attach::kOutput, painting);
  for (BriefNotice* notice : notices) {
    const bool fresh = notice->Fresh();
    if (notice->Showing(now) && (painted || fresh)) {
      Queue(attach::Frame(attach::kOutput, notice->Bytes()));
      // The client keeps the screen as a DOS console does, which restores
      // no cursor on ESC 8: the next painting says where it writes.
      painter_.Disturbed();
    }
  }
}

void AttachedSysop::Send() {
  full_ = false;
  while (fd_ >= 0 && sent_ < out_.size()) {
    const ssize_t n =
        ::send(fd_, out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      handedSinceLook_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      full_ = true;
      return;
    }
    Drop();
    return;
  }
  out_.clear();
  sent_ = 0;
  if (leaving_) Drop();
}

std::string AttachedSysop::ReadKey() {
  if (role_ == Role::Watches) return {};
  // A connection the wait watches is read by the wait when it has sent something.
  if (!watched_) Read();
  if (!Attached() || decoder_.Drained()) return {};
  return decoder_.NextNow();
}

void AttachedSysop::Drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  out_.clear();
  sent_ = 0;
  lookAt_ = 0;
}

}  // namespace posix
