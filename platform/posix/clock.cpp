// Time of day, date, monotonic time and the poll()-based idle wait.
#include "platform/posix/clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/rounding.h"

namespace posix {
namespace {

struct LocalNow {
  std::tm tm{};
  long nanoseconds = 0;
};

LocalNow Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  LocalNow now;
  ::localtime_r(&ts.tv_sec, &now.tm);
  now.nanoseconds = ts.tv_nsec;
  return now;
}

}  // namespace

double MonotonicSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

SystemClock::SystemClock() : start_(MonotonicSeconds()) {}

// Asked at the start of every key wait (a FOSSIL-mode paste asks once per
// byte): the local time of a second is worked out once, as the time zone's
// rules cost more than the rest of the wait.
double SystemClock::SecondsSinceMidnight() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != dayOfSecond_) {
    std::tm tm{};
    ::localtime_r(&ts.tv_sec, &tm);
    dayOfSecond_ = ts.tv_sec;
    secondOfDay_ = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  }
  return secondOfDay_ + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string SystemClock::TimeOfDay() {
  std::string time, date;
  TimeAndDate(time, date);
  return time;
}

std::string SystemClock::Date() {
  const LocalNow now = Now();
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.tm.tm_mon + 1, now.tm.tm_mday,
                now.tm.tm_year + 1900);
  return text;
}

void SystemClock::TimeAndDate(std::string& timeOfDay, std::string& date) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Rounded to the nearest second before it is split into fields, so
  // 23:59:59.6 reads 00:00:00 and the date is that of the next day.
  time_t seconds = ts.tv_sec + (ts.tv_nsec >= 500'000'000 ? 1 : 0);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  timeOfDay = text;
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  date = text;
}

double SystemClock::Elapsed() {
  return MonotonicSeconds() - start_;
}

void SystemClock::Idle(double deadline) {
  for (IdleSource* source : sources_) source->BeforeWait();
  double wait = deadline - Elapsed();
  if (wait <= 0) wait = kShortestWait;
  // Rounded up: waking a little before the deadline would only wait again.
  // (poll() counts on the monotonic clock: midnight or a clock change
  // neither stretch nor cut the wait.)
  constexpr double kLongest = 24 * 3600.0;  // far beyond any of the door's waits
  Wait(static_cast<int>(platform::RoundUp(std::min(wait, kLongest) * 1000.0)));
}

void SystemClock::AddSource(IdleSource& source) {
  if (sources_.size() == kMostSources) throw std::length_error("too many idle sources");
  sources_.push_back(&source);
}

void SystemClock::Look() {
  Wait(0);
}

void SystemClock::Wait(int timeoutMs) {
  PollFds fds;
  // Where each source's descriptors begin (sources_ has a few).
  std::array<std::size_t, kMostSources> firsts;
  double wakeWithin = timeoutMs / 1000.0;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    firsts[i] = fds.size();
    sources_[i]->Watch(fds, wakeWithin);
  }
  if (wakeWithin < 0) wakeWithin = 0;
  const int timeout = std::min(timeoutMs, static_cast<int>(platform::RoundUp(wakeWithin * 1000.0)));
  if (::poll(fds.data(), fds.size(), timeout) < 0) {
    // EINTR: a signal's byte is in its pipe and is read below.
    for (pollfd& fd : fds) fd.revents = 0;
  }
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    const std::size_t end = i + 1 < sources_.size() ? firsts[i + 1] : fds.size();
    sources_[i]->AfterWait(fds.data() + firsts[i], end - firsts[i]);
  }
}

}  // namespace posix
