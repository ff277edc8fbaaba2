// DOS-style file names on a Unix file system.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/safe_open.h"

namespace platform {
namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char ch : path) {
    if (ch == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name matches `name` without regard to case.
std::string FindCaseless(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* entry = ::readdir(d)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string Reason(int err) {
  return std::strerror(err);
}

class FdRecordFile : public RecordFile {
 public:
  explicit FdRecordFile(int fd) : fd_(fd) {}
  ~FdRecordFile() override { ::close(fd_); }
  long long Length() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return st.st_size;
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? 0 : end;
  }
  bool WriteAt(long long offset, const std::string& bytes, std::string& error) override {
    const long long end = Length();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? Reason(errno) : "nothing written";
        // A full disk or a size limit took part of it: what was appended
        // goes again, so no torn record is left at the end of the file.
        if (done > 0 && offset >= end && end >= 0) {
          [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(end));
        }
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::string ResolveDosName(const std::string& root, const std::string& dosName) {
  std::string name = dosName;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    name.erase(0, 2);
  }
  for (char& ch : name) {
    if (ch == '\\') ch = '/';
  }
  const bool absolute = !name.empty() && name[0] == '/';
  std::string path;
  if (!root.empty()) {
    path = root;
  } else if (absolute) {
    path = "";
  }
  const std::vector<std::string> parts = SplitPath(name);
  std::string dir = path.empty() && absolute ? "/" : path;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    if (part != "." && part != "..") {
      const std::string exact =
          dir.empty() ? part : (dir.back() == '/' ? dir + part : dir + "/" + part);
      if (!PathExists(exact)) part = FindCaseless(dir, part);
    }
    if (dir.empty()) {
      dir = part;
    } else {
      dir = dir.back() == '/' ? dir + part : dir + "/" + part;
    }
  }
  return dir;
}

bool DosFiles::Exists(const std::string& dosName) {
  struct stat st {};
  const std::string path = ResolveDosName(root_, dosName);
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DosFiles::ReadText(const std::string& dosName, std::size_t maxBytes, std::string& bytes,
                        std::string& error) {
  const std::string path = ResolveDosName(root_, dosName);
  const int fd = OpenChecked(path, O_RDONLY | O_NOCTTY, 0, FileKind::kReadOnly, error);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[8192];
  while (bytes.size() < maxBytes) {
    const std::size_t want = std::min(sizeof buffer, maxBytes - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Reason(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::unique_ptr<RecordFile> DosFiles::OpenRecordFile(const std::string& dosName,
                                                     std::string& error) {
  error.clear();
  const std::string path = ResolveDosName(root_, dosName);
  // Its records name callers: a new one is the door's user's alone.
  const int fd = OpenChecked(path, O_RDWR | O_CREAT | O_NOCTTY, 0600, FileKind::kWritten, error);
  if (fd < 0) return nullptr;
  // Doors on the same node append to the same log: each holds it while it
  // reads the length, finishes a partial tail and appends, so none writes
  // over another's record. Whoever may read the file may lock it too, so a
  // lock not had within the bound does not cost the record: it is written
  // unlocked, the caller hears why, and later records of this run wait for
  // the lock only briefly.
  const bool heldBefore = unlockable_.count(path) > 0;
  const int lockTries = heldBefore ? 20 : 300;  // 0.2 s, 3 s
  for (int tries = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
    if (errno == EINTR) continue;
    // A file system without locks takes the record unlocked, as it must.
    if (errno != EWOULDBLOCK && errno != EAGAIN) break;
    if (tries >= lockTries) {
      unlockable_.insert(path);
      error = "another program holds its lock";
      break;
    }
    ::usleep(10000);
  }
  return std::make_unique<FdRecordFile>(fd);
}

}  // namespace platform
