// The real machine's clock: local time of day and date, a monotonic clock,
// and the one place the door waits: poll() on every descriptor that can
// bring input or tell a hang-up, until that or the next deadline the door
// or a source has (an idle door sleeps; no timer wakes it to look).
#pragma once

#include <poll.h>

#include <array>
#include <cstddef>
#include <vector>

#include "platform/platform.h"

namespace posix {

// The descriptors one pass of the wait watches. The list is on that pass's
// stack (a source may wait again within its AfterWait, with a list of its
// own) with room for every descriptor the door watches (four lines, the
// keyboard, the signals, the attach socket and its callers), so a pass
// allocates nothing; an unusual number more goes to the heap.
class PollFds {
 public:
  void push_back(const pollfd& fd) {
    if (size_ < kRoom) {
      room_[size_] = fd;
    } else {
      Spill(fd);
    }
    ++size_;
  }
  pollfd* data() { return size_ <= kRoom ? room_.data() : spilled_.data(); }
  std::size_t size() const { return size_; }
  pollfd* begin() { return data(); }
  pollfd* end() { return data() + size_; }

 private:
  static constexpr std::size_t kRoom = 24;
  void Spill(const pollfd& fd) {
    if (spilled_.empty()) spilled_.assign(room_.begin(), room_.end());
    spilled_.push_back(fd);
  }
  std::array<pollfd, kRoom> room_;
  std::vector<pollfd> spilled_;
  std::size_t size_ = 0;
};

// Something the idle wait serves: it may do work before the wait (flush,
// pump), add descriptors to watch and a time of its own to wake at, and
// look at what poll() said about its descriptors afterwards.
class IdleSource {
 public:
  virtual ~IdleSource() = default;
  virtual void BeforeWait() {}
  // Adds descriptors; may lower `wakeWithin` (seconds from now).
  virtual void Watch(PollFds& fds, double& wakeWithin) = 0;
  // Its own entries, in the order Watch added them.
  virtual void AfterWait(const pollfd* fds, std::size_t count) = 0;
};

class SystemClock : public platform::Clock {
 public:
  // A deadline already passed still waits this long unless input is ready,
  // so a wait loop never spins.
  static constexpr double kShortestWait = 0.01;

  SystemClock();

  // The machine has four: the lines, the local side, signals, the attach socket.
  static constexpr std::size_t kMostSources = 8;

  // Serves these in Idle, in the order added (not owned); kMostSources at most.
  void AddSource(IdleSource& source);

  double SecondsSinceMidnight() override;
  std::string TimeOfDay() override;
  std::string Date() override;
  void TimeAndDate(std::string& timeOfDay, std::string& date) override;
  double Elapsed() override;
  void Idle(double deadline) override;
  // One look without waiting: what the sources' descriptors have is taken
  // (keys, line input, signals), nothing is flushed first. For a door too
  // busy to idle.
  void Look();

 private:
  void Wait(int timeoutMs);
  double start_;
  long long dayOfSecond_ = -1;  // the second SecondsSinceMidnight last worked out
  int secondOfDay_ = 0;
  std::vector<IdleSource*> sources_;
};

// Monotonic seconds (CLOCK_MONOTONIC).
double MonotonicSeconds();

}  // namespace posix
