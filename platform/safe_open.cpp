// Opening files without following symbolic links that others planted: the
// path is walked one part at a time from descriptors, so what was checked is
// what is opened.
#include "platform/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

namespace platform {
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(-1); }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

int Fail(int err, std::string& error) {
  error = std::strerror(err);
  errno = err;
  return -1;
}

// Puts the parts of `path` in front of `parts`, in order.
void PushParts(const std::string& path, std::deque<std::string>& parts) {
  std::deque<std::string> mine;
  std::string part;
  for (const char ch : path) {
    if (ch == '/') {
      if (!part.empty()) mine.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  if (!part.empty()) mine.push_back(part);
  parts.insert(parts.begin(), mine.begin(), mine.end());
}

enum class LinkCheck { kFollow, kNotALink, kRefused, kFailed };

// The link `name` in `dir`, opened as itself: followed only when its owner is
// this process's user or root. Its target on kFollow.
LinkCheck CheckLink(int dir, const std::string& name, std::string& target, std::string& error,
                    int& err) {
  Descriptor link(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (link.Get() < 0 || ::fstat(link.Get(), &st) != 0) {
    err = errno;
    return LinkCheck::kFailed;
  }
  if (!S_ISLNK(st.st_mode)) return LinkCheck::kNotALink;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    error = "a link owned by uid " + std::to_string(st.st_uid) + " is not followed";
    err = EACCES;
    return LinkCheck::kRefused;
  }
  char buffer[PATH_MAX];
  const ssize_t n = ::readlinkat(link.Get(), "", buffer, sizeof buffer);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
    err = n < 0 ? errno : ENAMETOOLONG;
    return LinkCheck::kFailed;
  }
  target.assign(buffer, static_cast<std::size_t>(n));
  if (target.empty()) {
    err = ENOENT;
    return LinkCheck::kFailed;
  }
  return LinkCheck::kFollow;
}

}  // namespace

int OpenSafely(const std::string& path, int flags, mode_t mode, std::string& error) {
  if (path.empty()) return Fail(ENOENT, error);
  std::deque<std::string> parts;
  PushParts(path, parts);
  if (parts.empty()) parts.push_back(".");  // "/" itself
  Descriptor dir(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return Fail(errno, error);

  // Links followed, and tries of a name that changed under us (a link that
  // became a file, a file made between the test and the create): bounded, so
  // a racing neighbour cannot keep the door here.
  int links = 0;
  int retries = 0;
  while (!parts.empty()) {
    const std::string name = parts.front();
    parts.pop_front();
    const bool last = parts.empty();

    int fd = -1;
    if (!last) {
      fd = ::openat(dir.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return Fail(errno, error);
      Descriptor entry(fd);
      struct stat st {};
      if (::fstat(entry.Get(), &st) != 0) return Fail(errno, error);
      if (S_ISDIR(st.st_mode)) {
        dir.Reset(entry.Release());
        continue;
      }
      if (!S_ISLNK(st.st_mode)) return Fail(ENOTDIR, error);
    } else {
      const bool exclusive = (flags & O_CREAT) && (flags & O_EXCL);
      const int openFlags = (exclusive ? flags : flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC;
      fd = ::openat(dir.Get(), name.c_str(), openFlags, mode);
      if (fd >= 0) return fd;
      if (errno == ENOENT && (flags & O_CREAT)) {
        fd = ::openat(dir.Get(), name.c_str(), flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        // Made by someone else since the first try: look at it again.
        if (errno == EEXIST && ++retries <= kMaxLinks) {
          parts.push_front(name);
          continue;
        }
        return Fail(errno, error);
      }
      if (errno != ELOOP || exclusive) return Fail(errno, error);
    }

    // `name` is (or was a moment ago) a symbolic link.
    std::string target;
    int err = 0;
    switch (CheckLink(dir.Get(), name, target, error, err)) {
      case LinkCheck::kNotALink:
        if (++retries > kMaxLinks) return Fail(ELOOP, error);
        parts.push_front(name);
        continue;
      case LinkCheck::kRefused:
        errno = err;
        return -1;
      case LinkCheck::kFailed:
        return Fail(err, error);
      case LinkCheck::kFollow:
        break;
    }
    if (++links > kMaxLinks) return Fail(ELOOP, error);
    PushParts(target, parts);
    if (parts.empty()) parts.push_back(".");
    if (target[0] == '/') {
      dir.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (dir.Get() < 0) return Fail(errno, error);
    }
  }
  return Fail(ENOENT, error);
}

bool MayUse(int fd, FileKind kind, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  const bool ownGroup = st.st_gid == ::getegid();
  if (S_ISDIR(st.st_mode)) {
    error = "is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    error = "is not a regular file";
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    error = "is owned by uid " + std::to_string(st.st_uid) + ", neither this user nor root";
  } else if (st.st_nlink != 1) {
    error = "has " + std::to_string(st.st_nlink) + " names (hard links)";
  } else if (st.st_mode & S_IWOTH) {
    error = "is writable by every user";
  } else if ((st.st_mode & S_IWGRP) && (kind != FileKind::kReadOnly || !ownGroup)) {
    error = "is writable by group " + std::to_string(st.st_gid);
  } else if (kind == FileKind::kPrivate && (st.st_mode & S_IROTH)) {
    error = "is readable by every user";
  } else if (kind == FileKind::kPrivate && (st.st_mode & S_IRGRP) && !ownGroup) {
    error = "is readable by group " + std::to_string(st.st_gid);
  } else {
    return true;
  }
  return false;
}

int OpenChecked(const std::string& path, int flags, mode_t mode, FileKind kind,
                std::string& error) {
  const int fd = OpenSafely(path, flags | O_NONBLOCK, mode, error);
  if (fd < 0) {
    // A FIFO nobody reads, opened for writing without waiting.
    if (errno == ENXIO) error = "is not a regular file";
    return -1;
  }
  if (MayUse(fd, kind, error)) return fd;
  ::close(fd);
  errno = EACCES;
  return -1;
}

}  // namespace platform
