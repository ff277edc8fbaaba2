// The node's attach socket: listening, a typing sysop and watchers, the
// screen out and the typing sysop's keys in.
#include "platform/posix/attach_server.h"

#include <poll.h>
#include <sys/resource.h>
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

AttachServer::AttachServer(ConsoleDriver& console, const std::string& node, Viewers* viewers)
    : console_(console),
      node_(node),
      name_(attach::SocketName(node)),
      viewers_(viewers ? *viewers : ownViewers_) {
  path_ = CurrentDirectory() + "/" + name_;
  rlimit limit{};
  descriptorLimit_ = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < INT_MAX
                         ? static_cast<int>(limit.rlim_cur)
                         : INT_MAX;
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
  if (sysop_) {
    sysop_->Farewell();
    viewers_.Remove(*sysop_);
  }
  for (const auto& watcher : watchers_) {
    watcher->Farewell();
    viewers_.Remove(*watcher);
  }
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
  // A door nobody has attached to watches its listening socket and nothing
  // else: the clock is read only for a pause in accepting or for someone
  // connected, not on every pass of a chat with the sysop at the door's
  // own terminal.
  const double pausedFor = acceptPausedUntil_ > 0 ? acceptPausedUntil_ - MonotonicSeconds() : 0;
  watchedListen_ = listen_ >= 0 && pausedFor <= 0;
  if (watchedListen_) fds.push_back(pollfd{listen_, POLLIN, 0});
  if (listen_ >= 0 && pausedFor > 0) wakeWithin = std::min(wakeWithin, pausedFor);
  LetGoOfGone();
  watchedClient_ = sysop_ != nullptr;
  if (sysop_) {
    sysop_->Watched(true);
    const short events = static_cast<short>(POLLIN | (sysop_->HasUnsent() ? POLLOUT : 0));
    fds.push_back(pollfd{sysop_->descriptor(), events, 0});
  }
  watchedWatchers_ = watchers_.size();
  for (const auto& watcher : watchers_) {
    watcher->Watched(true);
    const short events = static_cast<short>(POLLIN | (watcher->HasUnsent() ? POLLOUT : 0));
    fds.push_back(pollfd{watcher->descriptor(), events, 0});
  }
  watchedNewcomers_ = newcomers_.size();
  for (const Newcomer& newcomer : newcomers_) fds.push_back(pollfd{newcomer.fd, POLLIN, 0});
  if (!sysop_ && watchers_.empty() && newcomers_.empty()) return;
  const double now = MonotonicSeconds();
  for (const Newcomer& newcomer : newcomers_) {
    const double due = newcomer.since + kGreetingSeconds - now;
    if (due < wakeWithin) wakeWithin = due > 0 ? due : 0;
  }
  if (sysop_) {
    const double keys = sysop_->KeysDueIn(now);
    if (keys >= 0 && keys < wakeWithin) wakeWithin = keys;
  }
  auto dueOf = [&](AttachedSysop& viewer) {
    for (const double due : {viewer.NoticeDueIn(now), viewer.LookDueIn(now)}) {
      if (due >= 0 && due < wakeWithin) wakeWithin = due;
    }
  };
  if (sysop_) dueOf(*sysop_);
  for (const auto& watcher : watchers_) dueOf(*watcher);
}

void AttachServer::AfterWait(const pollfd* fds, std::size_t count) {
  // A wait the socket had no part in (the caller's key, most often) leaves
  // it as it was: with nobody greeting and nobody watching, nothing here is
  // due by time either, and the painting is the next wait's.
  const bool heard =
      std::any_of(fds, fds + count, [](const pollfd& fd) { return fd.revents != 0; });
  if (!heard && newcomers_.empty() && watchers_.empty()) {
    watchedWatchers_ = watchedNewcomers_ = 0;
    return;
  }
  std::size_t i = 0;
  const bool accept = watchedListen_ && i < count && fds[i++].revents != 0;
  const short client = watchedClient_ && i < count ? fds[i].revents : 0;
  if (watchedClient_) ++i;
  if (sysop_ && (client & (POLLIN | POLLHUP | POLLERR))) sysop_->Read();
  if (sysop_ && (client & POLLOUT)) sysop_->Send();
  for (std::size_t k = 0; k < watchedWatchers_ && k < watchers_.size(); ++k) {
    const short events = i + k < count ? fds[i + k].revents : 0;
    if (events & (POLLIN | POLLHUP | POLLERR)) watchers_[k]->Read();
    if (events & POLLOUT) watchers_[k]->Send();
  }
  i += watchedWatchers_;
  watchedWatchers_ = 0;
  // The clock only for watchers and newcomers: their times are all it is for.
  if (!watchers_.empty()) {
    const double now = MonotonicSeconds();
    for (const auto& watcher : watchers_) watcher->LookIfDue(now);
  }
  LetGoOfGone();
  if (!newcomers_.empty()) AnswerNewcomers(fds + i, count > i ? count - i : 0, MonotonicSeconds());
  watchedNewcomers_ = 0;
  if (accept) Accept();
  Flush();
}

// Newcomers that have said something are answered; silent ones give up
// their place after a while. `fds`: their entries of the wait, in order.
void AttachServer::AnswerNewcomers(const pollfd* fds, std::size_t count, double now) {
  std::vector<Newcomer> waiting;
  for (std::size_t k = 0; k < newcomers_.size(); ++k) {
    Newcomer& newcomer = newcomers_[k];
    const bool readable = k < watchedNewcomers_ && k < count && fds[k].revents != 0;
    if (readable && !ReadNewcomer(newcomer)) continue;
    if (now - newcomer.since > kGreetingSeconds) {
      ::close(newcomer.fd);
      continue;
    }
    waiting.push_back(std::move(newcomer));
  }
  if (waiting.size() < newcomers_.size()) acceptPausedUntil_ = 0;  // a descriptor is free
  newcomers_ = std::move(waiting);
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
    const std::string frame =
        attach::Frame(attach::kStatus,
                      attach::DescribeStatus({node_, caller_, chatSince_, Attached(), Watching()}));
    [[maybe_unused]] ssize_t sent =
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
  } else if (type == attach::kHello || type == attach::kWatch) {
    Greet(newcomer, payload, type == attach::kHello);
  } else {
    Refuse(fd, "that is not how a sysop attaches: run talkdoor --attach " + node_);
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
    } else if (newcomers_.size() >= kMaxNewcomers ||
               fd >= descriptorLimit_ - kDescriptorsKeptFree) {
      // One of the last descriptors: turned away, so the queue empties and
      // the door's own files still open.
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

void AttachServer::Greet(Newcomer& newcomer, const std::string& payload, bool wantsToType) {
  int rows = 0, cols = 0;
  bool utf8 = false;
  std::string term;
  if (!attach::ParseTerminal(payload, rows, cols, utf8, term)) {
    Refuse(newcomer.fd, "that is not how a sysop attaches: run talkdoor --attach " + node_);
    return;
  }
  const bool types = wantsToType && !sysop_;
  if (!types && watchers_.size() >= kMaxWatchers) {
    Refuse(newcomer.fd, "node " + node_ + " has as many watchers as it takes; try again later");
    return;
  }
  // The whole screen, as it stands, first; keys typed right after the
  // greeting came with it.
  auto viewer = std::make_unique<AttachedSysop>(
      console_, newcomer.fd, rows, cols, utf8, term, std::move(newcomer.reader), "node " + node_,
      types ? AttachedSysop::Role::Types : AttachedSysop::Role::Watches);
  viewers_.Add(*viewer);
  if (types) {
    sysop_ = std::move(viewer);
    sysopCame_ = true;
    sysop_->TakeFrames();
    return;
  }
  viewer->Notice(" Watching node " + node_ + ": your keys type nothing; Ctrl+] leaves. ");
  viewer->TakeFrames();
  watchers_.push_back(std::move(viewer));
  TellTypist(" A sysop is watching: " + std::to_string(watchers_.size()) + " watching. ");
}

void AttachServer::TellTypist(const std::string& what) {
  if (sysop_ && sysop_->Attached()) sysop_->Notice(what);
}

void AttachServer::Flush() {
  if (sysop_) {
    sysop_->Paint(console_);
    sysop_->Show();
  }
  for (const auto& watcher : watchers_) {
    watcher->Paint(console_);
    watcher->Show();
  }
  LetGoOfGone();
}

void AttachServer::LetGoOfGone() {
  if (!sysop_ && watchers_.empty()) return;
  if (sysop_ && sysop_->Gone()) {
    viewers_.Remove(*sysop_);
    sysop_.reset();
    acceptPausedUntil_ = 0;  // a descriptor is free
  }
  const std::size_t before = watchers_.size();
  std::erase_if(watchers_, [&](const std::unique_ptr<AttachedSysop>& watcher) {
    if (!watcher->Gone()) return false;
    viewers_.Remove(*watcher);
    return true;
  });
  if (watchers_.size() == before) return;
  acceptPausedUntil_ = 0;
  TellTypist(" A watcher has left: " + std::to_string(watchers_.size()) + " watching. ");
}

std::string AttachServer::ReadKey() {
  return sysop_ ? sysop_->ReadKey() : std::string();
}

}  // namespace posix
