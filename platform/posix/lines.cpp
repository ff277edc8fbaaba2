// Opening the caller's line from its binding text, and the BBS's hang-up.
#include "platform/posix/lines.h"

#include <atomic>
#include <climits>

#include "platform/posix/descriptor_line.h"
#include "platform/posix/telnet_line.h"

namespace posix {
namespace {

// Written from the hang-up path of a signal, so a lock-free flag and no more.
std::atomic<bool> hungUp{false};

// The length cap keeps the sum within long long, so the INT_MAX test sees the true value:
// "2147483647" passes, "2147483648" does not. Signs and spaces are refused, and fd is written only
// on success.
bool ParseDescriptor(const std::string& digits, int& fd) {
  if (digits.empty() || digits.size() > 10) return false;
  long long value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  if (value > INT_MAX) return false;
  fd = static_cast<int>(value);
  return true;
}

}  // namespace

bool BbsHungUp() {
  return hungUp.load(std::memory_order_relaxed);
}

// Closes nothing itself: it takes effect where BbsHungUp is asked. Relaxed order is enough, as the
// flag publishes no other data.
void HangUpAllLines() {
  hungUp.store(true, std::memory_order_relaxed);
}

std::unique_ptr<platform::Line> OpenLine(const std::string& where, bool telnet, std::string& error,
                                         std::shared_ptr<const CallerEncoding> encoding) {
  std::unique_ptr<platform::Line> line;
  if (where == "stdio") {
    line = DescriptorLine::Adopt(0, 1, where, error);
  } else if (where.rfind("fd:", 0) == 0) {
    // A bare "fd:" leaves no digits and is refused.
    int fd = -1;
    if (!ParseDescriptor(where.substr(3), fd)) {
      error = where + ": not a descriptor number";
      return nullptr;
    }
    // Kept as a DescriptorLine until BbsPassesThrough has been called on it.
    std::unique_ptr<DescriptorLine> adopted = DescriptorLine::Adopt(fd, fd, where, error);
    if (adopted && !telnet) adopted->BbsPassesThrough();
    line = std::move(adopted);
  } else if (where.empty()) {
    error = "no line named";
    return nullptr;
  } else {
    line = DescriptorLine::OpenDevice(where, error);
  }
  if (!line) return nullptr;
  // The encoding goes outermost, so output is converted before telnet frames it; swapped, the
  // conversion would touch telnet's own command bytes.
  if (telnet) line = std::make_unique<TelnetLine>(std::move(line));
  if (encoding) line = std::make_unique<CharsetLine>(std::move(line), std::move(encoding));
  return line;
}

}  // namespace posix
