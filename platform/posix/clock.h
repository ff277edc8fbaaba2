// The real machine's clock: local time of day and date, a monotonic clock,
// and the one place the door waits: poll() on every descriptor that can
// bring input or tell a hang-up, until that or the next deadline the door
// or a source has (an idle door sleeps; no timer wakes it to look).
#pragma once

#include <poll.h>

#include <cstddef>
#include <memory_resource>
#include <vector>

#include "platform/platform.h"

namespace posix {

// The descriptors one pass of the wait watches. Their memory is on that
// pass's stack (a source may wait again within its AfterWait, with a list of
// its own), so a pass allocates nothing.
using PollFds = std::pmr::vector<pollfd>;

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

  // Serves these in Idle, in the order added (not owned).
  void AddSource(IdleSource& source) { sources_.push_back(&source); }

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
