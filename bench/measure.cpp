/*
 * Turns environment variables, /proc entries and lists of samples into the numbers the benchmarks
 * print. Settings are read from the environment at each call, unless a setter has stored an
 * override in one of two unsynchronised variables. The /proc text readers share ReadFile, so a
 * process that has gone reads as empty text and ends in a default value. CPU figures are running
 * totals: a caller takes one before and one after the work and subtracts.
 */
#include "bench/measure.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace bench {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double EnvNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const double value = std::atof(text);
  // atof gives 0 for text that is not a number, so that too ends in the fallback.
  return value > 0 ? value : fallback;
}

int Runs() {
  return static_cast<int>(EnvNumber("BENCH_RUNS", 3));
}

namespace {
int keysSet = 0;
// Negative means unset, because 0 is a real choice here: keys back to back.
double gapMsSet = -1;
}  // namespace

int Keys() {
  return keysSet > 0 ? keysSet : static_cast<int>(EnvNumber("BENCH_KEYS", 1000));
}

void SetKeys(int keys) {
  keysSet = keys;
}

double GapSeconds() {
  return (gapMsSet >= 0 ? gapMsSet : EnvNumber("BENCH_GAP_MS", 0)) / 1000;
}

void SetGapMs(double ms) {
  gapMsSet = ms;
}

void WaitTheGap() {
  const double gap = GapSeconds();
  if (gap > 0) std::this_thread::sleep_for(std::chrono::duration<double>(gap));
}

std::string PacedTitle() {
  if (GapSeconds() <= 0) return "";
  char text[48];
  std::snprintf(text, sizeof text, ", keys %.0f ms apart", GapSeconds() * 1000);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  // Copies until end of file and never asks for a size, which /proc files report as 0.
  text << in.rdbuf();
  return text.str();
}

CpuTime CpuOf(pid_t pid) {
  CpuTime t;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
  // ')'.
  const std::size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    // After the name: state is field 3, utime 14, stime 15.
    if (f.size() > 12) {
      t.ticks = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) /
                static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
  }
  std::istringstream sched(ReadFile("/proc/" + std::to_string(pid) + "/schedstat"));
  double ns = 0;
  if (sched >> ns) t.runtime = ns / 1e9;
  return t;
}

double RuntimeOf(const std::vector<pid_t>& pids) {
  double sum = 0;
  for (const pid_t pid : pids) sum += CpuOf(pid).runtime;
  return sum;
}

long StatusKb(pid_t pid, const std::string& field) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    // The colon keeps a field from matching a longer name that starts the same way.
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

std::string LinkOf(pid_t pid, int fd) {
  char target[256];
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  // readlink adds no terminating NUL, so the length comes from n.
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Rounds to the nearest rank: for 1000 values and p = 0.99, 989.51 gives index 989.
  const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  // An even count takes the upper middle value: index 2 of 4.
  s.median = values[values.size() / 2];
  return s;
}

std::string Show(const Spread& s, const char* format) {
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, format, s.min);
  std::snprintf(b, sizeof b, format, s.median);
  std::snprintf(c, sizeof c, format, s.max);
  return std::string(a) + " / " + b + " / " + c;
}

}  // namespace bench
