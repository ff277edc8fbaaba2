// The chat transcript file.
#include "platform/posix/transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/safe_open.h"

namespace posix {

std::string Cp437AsUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text)
    platform::AppendUtf8(out, platform::Cp437ToUnicode(static_cast<std::uint8_t>(ch)));
  return out;
}

Transcript::~Transcript() {
  if (fd_ >= 0) ::close(fd_);
}

bool Transcript::ChatStarted(const std::string& date, const std::string& time,
                             const std::string& node, const std::string& caller,
                             const std::string& sysop, std::string& error) {
  chatBytes_ = 0;
  stopped_ = false;
  return Append(
      date + " " + time + " chat on node " + node + ": caller " + caller + ", sysop " + sysop,
      error);
}

bool Transcript::ChatLine(const std::string& time, const std::string& name, const std::string& text,
                          std::string& error) {
  // No transcript is kept: there is no bound to reach, nothing to tell.
  if (path_.empty() || stopped_) return true;  // or said once already
  const std::string line = time + " " + name + ": " + text;
  // What the line takes in the file: one byte per character, more for the
  // characters UTF-8 writes in two or three.
  const long long bytes = static_cast<long long>(Cp437AsUtf8(line).size()) + 1;
  if (limit_ > 0 && chatBytes_ + bytes > limit_) {
    stopped_ = true;
    const std::string bound = std::to_string(limit_ / 1024) + " KB";
    if (!Append(time + " transcript stopped: this chat reached its " + bound, error)) return false;
    error = path_ + ": the chat reached the transcript's bound of " + bound +
            " (--transcript-limit); the rest of it is not kept";
    return false;
  }
  chatBytes_ += bytes;
  return Append(line, error);
}

bool Transcript::ChatEnded(const std::string& time, const std::string& how, std::string& error) {
  return Append(time + " chat ended: " + how, error);
}

bool Transcript::Append(const std::string& cp437Line, std::string& error) {
  if (path_.empty()) return true;
  if (fd_ < 0) {
    // Appended to, never truncated; a link someone else planted in its
    // place is not followed, and a file another user could read or change
    // (or a FIFO, which would hold the door in open) is not used.
    std::string why;
    fd_ = platform::OpenChecked(path_, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY, 0600,
                                platform::FileKind::kPrivate, why);
    if (fd_ < 0) {
      error = path_ + ": " + why;
      return false;
    }
  }
  // One write for the whole line: the file never holds half of one that
  // another process could see, and nothing waits in a buffer of ours.
  const std::string line = Cp437AsUtf8(cp437Line) + "\n";
  struct stat before {};
  const bool sized = ::fstat(fd_, &before) == 0;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      error = path_ + ": " + (n < 0 ? std::strerror(errno) : "nothing written");
      // A full disk (or the file size limit) took part of the line: it is
      // taken back, so the file ends in a whole line.
      if (done > 0 && sized) {
        [[maybe_unused]] const int cut = ::ftruncate(fd_, before.st_size);
      }
      return false;
    }
  }
  return true;
}

}  // namespace posix
