// Lines over descriptors: termios for ttys, modem lines where the device has
// them, "still open" as the carrier where it has not (ptys, sockets, pipes).
#include "platform/posix/descriptor_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace posix {
namespace {

// Enough per pump for any line speed (input is pumped on every pass of the
// wait, many times a second); the rest waits for the next pump. More at once
// would only hold more of a flood in memory: a socket hands over 64 kB in one
// go where a pty hands over 4 kB.
constexpr std::size_t kReceiveLimit = 16 * 1024;

std::string Reason(const std::string& name, int err) {
  return name + ": " + std::strerror(err);
}

// Raw bytes both ways: no line editing, echo, signals or translation of
// either direction; the caller's bytes whole (no eighth bit stripped, no
// parity check or marks) and a break neither a NUL nor a signal. Speed,
// framing, flow control, CLOCAL and HUPCL stay as they are: a FOSSIL leaves
// the line as the BBS set it.
void MakeRaw(struct termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INPCK | INLCR | IGNCR | ICRNL |
                                      IUCLC | IMAXBEL);
  t.c_iflag |= IGNBRK;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD;
  // VMIN 1: a non-blocking read with nothing waiting fails with EAGAIN
  // instead of returning 0, which would look like the end of the line.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// The door's own serial driver on top: no flow control of either kind, no
// parity stripping, modem lines not in the way (CLOCAL), no hang-up on
// close, so closing leaves DTR raised.
void MakeDriverMode(struct termios& t) {
  MakeRaw(t);
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | ISTRIP | IXON | IXOFF | IXANY);
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
  t.c_cflag |= CLOCAL;
}

struct Speed {
  long bps;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{75, B75},       {110, B110},      {150, B150},     {300, B300},
                             {600, B600},     {1200, B1200},    {1800, B1800},   {2400, B2400},
                             {4800, B4800},   {9600, B9600},    {19200, B19200}, {38400, B38400},
                             {57600, B57600}, {115200, B115200}};

constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// The end of the connection, as a read or write reports it.
bool IsHangUp(int err) {
  return err == EIO || err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == ENXIO ||
         err == ESHUTDOWN || err == ECONNABORTED || err == ETIMEDOUT || err == EBADF;
}

}  // namespace

bool ApplySettings(const platform::LineSettings& settings, struct termios& mode,
                   std::string& what) {
  speed_t code = B0;
  for (const Speed& s : kSpeeds) {
    if (s.bps == settings.speed) code = s.code;
  }
  if (code == B0) {
    what = "speed " + std::to_string(settings.speed);
    return false;
  }
  tcflag_t framing = 0;
  switch (settings.parity) {
    case 'N':
      break;
    case 'E':
      framing |= PARENB;
      break;
    case 'O':
      framing |= PARENB | PARODD;
      break;
    case 'M':
      framing |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':
      framing |= PARENB | CMSPAR;
      break;
    default:
      what = std::string("parity ") + settings.parity;
      return false;
  }
  switch (settings.dataBits) {
    case 5:
      framing |= CS5;
      break;
    case 6:
      framing |= CS6;
      break;
    case 7:
      framing |= CS7;
      break;
    case 8:
      framing |= CS8;
      break;
    default:
      what = std::to_string(settings.dataBits) + " data bits";
      return false;
  }
  switch (settings.stopBits) {
    case 1:
      break;
    case 2:
      framing |= CSTOPB;
      break;
    default:
      what = std::to_string(settings.stopBits) + " stop bits";
      return false;
  }
  MakeDriverMode(mode);
  mode.c_cflag = (mode.c_cflag & ~kFraming) | framing;
  if (::cfsetspeed(&mode, code) != 0) {
    what = "speed " + std::to_string(settings.speed);
    return false;
  }
  return true;
}

DescriptorLine::DescriptorLine(std::string name, bool owned)
    : name_(std::move(name)), owned_(owned) {}

std::unique_ptr<DescriptorLine> DescriptorLine::OpenDevice(const std::string& path,
                                                           std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(path, errno);
    return nullptr;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    error = path + ": not a serial device or pty";
    return nullptr;
  }
  std::unique_ptr<DescriptorLine> line(new DescriptorLine(path, true));
  if (!line->Look(fd, error) || !line->Take(line->held_.front(), error)) {
    ::close(fd);
    line->held_.clear();
    return nullptr;
  }
  line->in_ = line->out_ = fd;
  line->inSocket_ = line->outSocket_ = false;
  int bits = 0;
  line->modemLines_ = ::ioctl(fd, TIOCMGET, &bits) == 0;
  return line;
}

std::unique_ptr<DescriptorLine> DescriptorLine::Adopt(int in, int out, const std::string& name,
                                                      std::string& error) {
  std::unique_ptr<DescriptorLine> line(new DescriptorLine(name, false));
  // Both are looked at before either is changed: standard input and output
  // are often one socket or one tty, and must be put back as they were.
  if (!line->Look(in, error)) return nullptr;
  if (out != in && !line->Look(out, error)) return nullptr;
  for (Held& held : line->held_) {
    if (!line->Take(held, error)) return nullptr;
  }
  line->in_ = in;
  line->out_ = out;
  line->inSocket_ = line->held_.front().socket;
  line->outSocket_ = line->held_.back().socket;
  if (line->held_.front().tty) {
    int bits = 0;
    line->modemLines_ = ::ioctl(in, TIOCMGET, &bits) == 0;
  }
  return line;
}

// Remembers how the descriptor is: flags, kind, terminal mode.
bool DescriptorLine::Look(int fd, std::string& error) {
  Held held;
  held.fd = fd;
  held.flags = ::fcntl(fd, F_GETFL);
  if (held.flags < 0) {
    error = name_ + ": not an open descriptor";
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = Reason(name_, errno);
    return false;
  }
  held.socket = S_ISSOCK(st.st_mode);
  held.tty = ::isatty(fd) != 0;
  if (held.tty && ::tcgetattr(fd, &held.mode) != 0) {
    error = Reason(name_, errno);
    return false;
  }
  held_.push_back(held);
  return true;
}

// Makes the descriptor a raw, non-blocking line.
bool DescriptorLine::Take(Held& held, std::string& error) {
  const int fd = held.fd;
  if (::fcntl(fd, F_SETFL, held.flags | O_NONBLOCK) != 0) {
    error = Reason(name_, errno);
    return false;
  }
  if (held.tty) {
    struct termios raw = held.mode;
    MakeRaw(raw);
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
      error = Reason(name_, errno);
      return false;
    }
  }
  if (held.socket) {
    int type = 0, domain = 0;
    socklen_t len = sizeof type;
    ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
    len = sizeof domain;
    ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len);
    if (type == SOCK_STREAM && (domain == AF_INET || domain == AF_INET6)) {
      // Keys go out as they are typed, not gathered by Nagle.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      // Urgent data (a telnet client's "synch") stays in the stream, where
      // the telnet layer takes it with the IAC before it; out of band, the
      // lone IAC would make the next key a command.
      ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    }
  }
  held.taken = true;
  return true;
}

DescriptorLine::~DescriptorLine() {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    Held& held = *it;
    if (held.replaced) continue;
    PutBack(held);
    if (owned_) ::close(held.fd);
  }
}

// Everything as found, HUPCL included: the BBS's hang-up on close is its own
// setting. (While the BBS holds the port, as it does while a door runs, our
// close is not the last and drops nothing.) The terminal mode belongs to the
// device and the flags to the open file the BBS shares, so both go back
// before the descriptor is let go, whichever way it goes.
void DescriptorLine::PutBack(Held& held) {
  if (!held.taken) return;
  held.taken = false;
  if (held.tty) ::tcsetattr(held.fd, TCSANOW, &held.mode);
  if (!owned_) ::fcntl(held.fd, F_SETFL, held.flags);
}

bool DescriptorLine::Configure(const platform::LineSettings& settings, std::string& error) {
  const Held& held = held_.front();
  if (!held.tty) return true;  // sockets and pipes have no speed
  struct termios t {};
  std::string what;
  if (!ApplySettings(settings, t, what)) {
    error = name_ + ": cannot set " + what;
    return false;
  }
  if (closed_ || lost_ || held.replaced) return true;  // hung up: nothing left to set
  // A device whose caller has gone answers EIO (a pty whose far end closed,
  // a modem port after its hang-up): that is a lost carrier, which the
  // door's carrier check reports, not a port that cannot be opened.
  if (::tcgetattr(held.fd, &t) != 0) {
    if (IsHangUp(errno)) return LostOnConfigure();
    error = Reason(name_, errno);
    return false;
  }
  ApplySettings(settings, t, what);
  if (::tcsetattr(held.fd, TCSANOW, &t) != 0) {
    if (IsHangUp(errno)) return LostOnConfigure();
    error = Reason(name_, errno);
    return false;
  }
  // tcsetattr succeeds when any part was taken: check what the device kept.
  struct termios now {};
  if (::tcgetattr(held.fd, &now) != 0) {
    if (IsHangUp(errno)) return LostOnConfigure();
    error = Reason(name_, errno);
    return false;
  }
  if (::cfgetospeed(&now) != ::cfgetospeed(&t) || ::cfgetispeed(&now) != ::cfgetispeed(&t)) {
    error = name_ + ": the device did not take speed " + std::to_string(settings.speed);
    return false;
  }
  // A pty has no wire and always carries 8 bits without parity; a port's
  // framing must be what was asked.
  if (modemLines_ && (now.c_cflag & kFraming) != (t.c_cflag & kFraming)) {
    error = name_ + ": the device did not take " + std::string(1, settings.parity) + "," +
            std::to_string(settings.dataBits) + "," + std::to_string(settings.stopBits);
    return false;
  }
  return true;
}

// The device's mode as found; the descriptor stays non-blocking, as the
// machine's wait still reads it once the port is configured again.
void DescriptorLine::Release() {
  for (const Held& held : held_) {
    if (held.tty && held.taken && !held.replaced) ::tcsetattr(held.fd, TCSANOW, &held.mode);
  }
}

// Sockets are written with MSG_NOSIGNAL; a pipe has no such flag and relies
// on the door ignoring SIGPIPE while it runs (posix/signals).
std::size_t DescriptorLine::Send(std::string_view bytes) {
  // A dropped line takes everything: it goes nowhere, as on a real modem.
  // (A far end that has just gone shows as a failed write below; the carrier
  // check looks for it before the write.)
  if (closed_ || lost_ || BbsHungUp()) return bytes.size();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const char* from = bytes.data() + sent;
    const std::size_t count = bytes.size() - sent;
    const ssize_t n = outSocket_ ? ::send(out_, from, count, MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : ::write(out_, from, count);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      // Less taken than given: the line is full, and another write now
      // would only be refused.
      if (static_cast<std::size_t>(n) < count) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Lost();
    return bytes.size();
  }
  return sent;
}

void DescriptorLine::Receive(std::string& into) {
  if (closed_ || lost_) return;
  char buffer[4096];
  std::size_t total = 0;
  while (total < kReceiveLimit) {
    const ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      // Less than asked for: that was all for now; asking again would only
      // cost a call that says so.
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
      continue;
    }
    if (n == 0) {  // end of file: the far end has gone
      Lost();
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (IsHangUp(errno)) Lost();
    return;
  }
}

bool DescriptorLine::StillOpen() {
  if (closed_ || lost_) return false;
  if (BbsHungUp()) return false;
  if (modemLines_) return true;  // the carrier is the device's DCD
  // The wait polls the line all the time and says when it goes; reads and
  // writes see it too. Only a line used without that wait looks itself.
  if (watched_) return true;
  struct pollfd fds[2] = {{in_, static_cast<short>(inSocket_ ? POLLRDHUP : 0), 0},
                          {out_, static_cast<short>(outSocket_ ? POLLRDHUP : 0), 0}};
  const nfds_t count = out_ == in_ ? 1 : 2;
  if (::poll(fds, count, 0) > 0) {
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) Lost();
    }
  }
  return !lost_;
}

platform::ModemInputs DescriptorLine::Inputs() {
  platform::ModemInputs in;
  if (!StillOpen()) return in;
  if (!modemLines_) {
    in.dcd = in.dsr = in.cts = true;
    return in;
  }
  int bits = 0;
  if (::ioctl(in_, TIOCMGET, &bits) != 0) {
    Lost();  // the device went away (an adapter unplugged)
    return in;
  }
  in.dcd = (bits & TIOCM_CAR) != 0;
  in.dsr = (bits & TIOCM_DSR) != 0;
  in.cts = (bits & TIOCM_CTS) != 0;
  in.ri = (bits & TIOCM_RNG) != 0;
  return in;
}

void DescriptorLine::SetOutputs(bool dtr, bool rts) {
  if (closed_) return;
  if (modemLines_) {
    int raise = 0, drop = 0;
    (dtr ? raise : drop) |= TIOCM_DTR;
    (rts ? raise : drop) |= TIOCM_RTS;
    if (raise != 0) ::ioctl(in_, TIOCMBIS, &raise);
    if (drop != 0) ::ioctl(in_, TIOCMBIC, &drop);
    return;
  }
  if (!dtr) HangUp();  // no DTR to drop: hang the connection up instead
}

// Ends the connection so the far end sees it gone, even when the BBS still
// holds copies of the descriptor: a socket is shut down, anything else
// closed (an inherited one replaced by /dev/null, so its number stays taken).
void DescriptorLine::HangUp() {
  closed_ = true;
  for (Held& held : held_) {
    if (held.socket) {
      ::shutdown(held.fd, SHUT_RDWR);
      continue;
    }
    PutBack(held);
    if (owned_) {
      ::close(held.fd);
    } else {
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        ::dup2(null, held.fd);
        ::close(null);
      }
    }
    held.replaced = true;
  }
}

int DescriptorLine::PollDescriptor() {
  // A dropped line stays readable (EOF) for ever; polling it would spin.
  if (closed_ || lost_ || BbsHungUp()) return -1;
  return in_;
}

int DescriptorLine::PollOutputDescriptor() {
  if (closed_ || lost_ || BbsHungUp()) return -1;
  return out_;
}

}  // namespace posix
