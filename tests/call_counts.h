// The read and write calls this thread has made, as the kernel counts them
// (/proc/thread-self/io), for tests that pin how many calls a path costs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace door_test {

class CallCounter {
 public:
  CallCounter() { Sample(reads_, writes_); }
  // False where the kernel keeps no such counts, or where the sanitizers'
  // runtime makes calls of its own in between (it writes to a pipe to test
  // memory): the test is skipped then.
  bool Available() const {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return reads_ >= 0;
#endif
  }
  // Calls since the counter was made (its own look at the counts left out).
  long Reads() const {
    long reads = 0, writes = 0;
    Sample(reads, writes);
    return reads - reads_ - 1;
  }
  long Writes() const {
    long reads = 0, writes = 0;
    Sample(reads, writes);
    return writes - writes_;
  }

 private:
  // One read of the counts, which the kernel adds to them after it.
  static void Sample(long& reads, long& writes) {
    reads = writes = -1;
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char text[512] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return;
    const char* r = std::strstr(text, "syscr: ");
    const char* w = std::strstr(text, "syscw: ");
    if (r == nullptr || w == nullptr) return;
    reads = std::atol(r + 7);
    writes = std::atol(w + 7);
  }

  long reads_ = -1, writes_ = -1;
};

}  // namespace door_test
