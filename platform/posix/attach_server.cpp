// The node's attach socket: listening, one sysop at a time, the screen out
// and the keys in.
#include "platform/posix/attach_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace posix {
namespace {

bool Address(const std::string& name, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (name.empty() || name.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, name.data(), name.size());
  return true;
}

// True when a process is listening on the socket `name`; `owner` is its user.
bool Live(const sockaddr_un& addr, uid_t& owner) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ucred cred{};
  socklen_t length = sizeof cred;
  owner = live && ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 ? cred.uid
                                                                                    : ::geteuid();
  ::close(probe);
  return live;
}

// What is in the way of the socket, when it is not a socket.
std::string InTheWay(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a directory";
  return "not a socket";
}

// Only the user the door runs as (or root) may be its sysop; the socket's
// mode says so already, this holds where the directory's owner differs.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == ::geteuid() || cred.uid == 0;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

}  // namespace

AttachServer::AttachServer(ConsoleDriver& console, const std::string& node)
    : console_(console), node_(node), name_(attach::SocketName(node)) {
  path_ = CurrentDirectory() + "/" + name_;
  Listen(name_);
}

void AttachServer::Listen(const std::string& name) {
  sockaddr_un addr{};
  if (!Address(name, addr)) {
    problem_ = name + ": the name is too long for a socket";
    return;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem_ = std::string("cannot make a socket: ") + std::strerror(errno);
    return;
  }
  auto bind = [&] {
    // Made 0600 from the start: there is no moment a stranger could connect.
    const mode_t old = ::umask(0177);
    const int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int error = errno;
    ::umask(old);
    errno = error;
    return result == 0;
  };
  bool bound = bind();
  if (!bound && errno == EADDRINUSE) {
    struct stat st {};
    uid_t owner = 0;
    if (::lstat(name.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
      problem_ = name + " is in the way: " + InTheWay(st);
    } else if (Live(addr, owner) && owner != ::geteuid() && owner != 0) {
      // Nobody else's door may serve our node: a squatter.
      problem_ = name + " is served by uid " + std::to_string(owner);
    } else if (Live(addr, owner)) {
      problem_ = name + " is in use: another door serves node " + node_ + " here";
    } else {
      // Left by a run that ended without removing it.
      ::unlink(name.c_str());
      bound = bind();
    }
  }
  if (!bound) {
    if (problem_.empty()) problem_ = "cannot make " + name + ": " + std::strerror(errno);
    ::close(fd);
    return;
  }
  struct stat st {};
  if (::listen(fd, 4) != 0 || ::stat(name.c_str(), &st) != 0) {
    problem_ = "cannot listen on " + name + ": " + std::strerror(errno);
    ::unlink(name.c_str());
    ::close(fd);
    return;
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  listen_ = fd;
}

AttachServer::~AttachServer() {
  if (client_ >= 0 && state_ == State::Attached) {
    // The sysop sees the last screen and gets the terminal back below it.
    Flush();
    Queue(attach::Frame(attach::kOutput, painter_.Leave(console_)));
    for (int tries = 0; tries < 10 && client_ >= 0 && sent_ < out_.size(); ++tries) {
      pollfd out{client_, POLLOUT, 0};
      ::poll(&out, 1, 100);
      Send();
    }
  }
  if (client_ >= 0) ::close(client_);
  for (const Newcomer& newcomer : newcomers_) ::close(newcomer.fd);
  if (listen_ >= 0) {
    ::close(listen_);
    // Only our own: a socket another run has put there since stays.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
      ::unlink(path_.c_str());
    }
  }
}

void AttachServer::Watch(PollFds& fds, double& wakeWithin) {
  const double pausedFor = acceptPausedUntil_ - MonotonicSeconds();
  watchedListen_ = listen_ >= 0 && pausedFor <= 0;
  if (watchedListen_) fds.push_back(pollfd{listen_, POLLIN, 0});
  if (listen_ >= 0 && pausedFor > 0) wakeWithin = std::min(wakeWithin, pausedFor);
  watchedClient_ = client_ >= 0;
  if (watchedClient_) {
    const short events = static_cast<short>(POLLIN | (sent_ < out_.size() ? POLLOUT : 0));
    fds.push_back(pollfd{client_, events, 0});
  }
  watchedNewcomers_ = newcomers_.size();
  for (const Newcomer& newcomer : newcomers_) fds.push_back(pollfd{newcomer.fd, POLLIN, 0});
  for (const Newcomer& newcomer : newcomers_) {
    const double due = newcomer.since + kGreetingSeconds - MonotonicSeconds();
    if (due < wakeWithin) wakeWithin = due > 0 ? due : 0;
  }
  if (decoder_ && decoder_->Timing()) {
    const double due = decoder_->DueIn(MonotonicSeconds());
    if (due >= 0 && due < wakeWithin) wakeWithin = due;
  }
  if (client_ >= 0) {
    const double notice = sizeNotice_.DueIn(MonotonicSeconds());
    if (notice >= 0 && notice < wakeWithin) wakeWithin = notice;
  }
}

void AttachServer::AfterWait(const pollfd* fds, std::size_t count) {
  std::size_t i = 0;
  const bool accept = watchedListen_ && i < count && fds[i++].revents != 0;
  const short client = watchedClient_ && i < count ? fds[i].revents : 0;
  if (watchedClient_) ++i;
  if (client & (POLLIN | POLLHUP | POLLERR)) ReadClient();
  if (client_ >= 0 && (client & POLLOUT)) Send();

  // Newcomers that have said something are answered; silent ones give up
  // their place after a while.
  std::vector<Newcomer> waiting;
  const double now = MonotonicSeconds();
  for (std::size_t k = 0; k < newcomers_.size(); ++k) {
    Newcomer& newcomer = newcomers_[k];
    const bool readable = k < watchedNewcomers_ && i + k < count && fds[i + k].revents != 0;
    if (readable && !ReadNewcomer(newcomer)) continue;
    if (now - newcomer.since > kGreetingSeconds) {
      ::close(newcomer.fd);
      continue;
    }
    waiting.push_back(std::move(newcomer));
  }
  if (waiting.size() < newcomers_.size()) acceptPausedUntil_ = 0;  // a descriptor is free
  newcomers_ = std::move(waiting);
  watchedNewcomers_ = 0;
  if (accept) Accept();
  Flush();
}

void AttachServer::ChatStarted(const std::string& caller, const std::string& since) {
  caller_ = caller;
  chatSince_ = since;
}

bool AttachServer::ReadNewcomer(Newcomer& newcomer) {
  char buffer[512];
  for (;;) {
    const ssize_t n = ::recv(newcomer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      newcomer.reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (n < static_cast<ssize_t>(sizeof buffer)) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    ::close(newcomer.fd);  // gone before it said anything
    return false;
  }
  char type = 0;
  std::string payload;
  if (!newcomer.reader.Next(type, payload)) return true;
  const int fd = newcomer.fd;
  if (type == attach::kWho) {
    // Answered from what the door knows; the chat and an attached sysop see nothing of it.
    const std::string frame = attach::Frame(
        attach::kStatus, attach::DescribeStatus({node_, caller_, chatSince_, Attached()}));
    [[maybe_unused]] ssize_t sent =
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
  } else if (type != attach::kHello) {
    Refuse(fd, "that is not how a sysop attaches: run talkdoor --attach " + node_);
  } else if (client_ >= 0) {
    Refuse(fd, "node " + node_ + " already has its sysop attached");
  } else {
    Greet(fd, payload);
    if (client_ == fd) {
      // Keys typed right after the greeting came with it.
      reader_ = std::move(newcomer.reader);
      while (client_ >= 0 && reader_.Next(type, payload)) Handle(type, payload);
    }
  }
  return false;
}

void AttachServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == EMFILE || errno == ENFILE) {
        acceptPausedUntil_ = MonotonicSeconds() + kAcceptPauseSeconds;
      }
      return;
    }
    if (!SameUser(fd)) {
      Refuse(fd, "only the user the door runs as may be its sysop");
    } else if (newcomers_.size() >= kMaxNewcomers) {
      Refuse(fd, "node " + node_ + " is busy; try again");
    } else {
      Newcomer newcomer;
      newcomer.fd = fd;
      newcomer.since = MonotonicSeconds();
      newcomers_.push_back(std::move(newcomer));
    }
  }
}

void AttachServer::Refuse(int fd, const std::string& why) {
  const std::string frame = attach::Frame(attach::kRefused, why);
  [[maybe_unused]] ssize_t n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

void AttachServer::ReadClient() {
  if (client_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The sysop closed the connection (or it broke): detached.
    Drop();
    return;
  }
  char type = 0;
  std::string payload;
  while (client_ >= 0 && reader_.Next(type, payload)) Handle(type, payload);
}

void AttachServer::Greet(int fd, const std::string& payload) {
  int rows = 0, cols = 0;
  bool utf8 = false;
  std::string term;
  if (!attach::ParseTerminal(payload, rows, cols, utf8, term)) {
    Refuse(fd, "that is not how a sysop attaches: run talkdoor --attach " + node_);
    return;
  }
  client_ = fd;
  out_.clear();
  sent_ = 0;
  decoder_ = std::make_unique<KeyDecoder>(term.empty() ? "xterm" : term, utf8);
  painter_.SetTerminalSize(rows, cols);
  sizeNotice_ = SizeNotice();  // a new sysop is told afresh
  sizeNotice_.Size(rows, cols, MonotonicSeconds());
  painter_.Invalidate();  // the whole screen, as it stands, first
  console_.TakeBells();   // bells rung while nobody watched are past
  state_ = State::Attached;
  Queue(attach::Frame(attach::kAccepted, "node " + node_));
}

void AttachServer::Handle(char type, const std::string& payload) {
  int rows = 0, cols = 0;
  if (state_ != State::Attached) return;
  if (type == attach::kKeys) {
    decoder_->Feed(payload);
  } else if (type == attach::kSize) {
    if (attach::ParseSize(payload, rows, cols)) {
      painter_.SetTerminalSize(rows, cols);
      sizeNotice_.Size(rows, cols, MonotonicSeconds());
    }
  } else if (type == attach::kDetach) {
    Flush();
    Queue(attach::Frame(attach::kOutput, painter_.Leave(console_)));
    state_ = State::Leaving;
    Send();
  }
}

void AttachServer::Flush() {
  if (client_ < 0) return;
  if (state_ == State::Attached && out_.size() - sent_ < kBacklog) {
    // Only a notice that is up needs the time: the clock is not read for every key.
    const double now = sizeNotice_.Up() ? MonotonicSeconds() : 0;
    if (sizeNotice_.Expired(now)) painter_.Invalidate();  // the notice comes down
    const std::string& painting = painter_.Render(console_);
    const bool painted = !painting.empty();
    // Straight into the connection's buffer: a painting goes out with every key.
    if (painted) attach::AppendFrame(out_, attach::kOutput, painting);
    const bool fresh = sizeNotice_.Fresh();
    if (sizeNotice_.Showing(now) && (painted || fresh)) {
      Queue(attach::Frame(attach::kOutput, sizeNotice_.Bytes()));
    }
  }
  Send();
}

void AttachServer::Send() {
  while (client_ >= 0 && sent_ < out_.size()) {
    const ssize_t n =
        ::send(client_, out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Drop();
    return;
  }
  out_.clear();
  sent_ = 0;
  if (state_ == State::Leaving) Drop();
}

void AttachServer::Drop() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
  acceptPausedUntil_ = 0;
  state_ = State::None;
  out_.clear();
  sent_ = 0;
  decoder_.reset();
}

std::string AttachServer::ReadKey() {
  // A client the wait watches is read by the wait when it has sent something.
  if (client_ >= 0 && !watchedClient_) ReadClient();
  if (state_ != State::Attached || !decoder_ || decoder_->Drained()) return {};
  return decoder_->NextAt(MonotonicSeconds());
}

}  // namespace posix
