// What the benchmarks read off the machine and how they sum it up: a clock,
// the settings, a process's CPU and memory from /proc, percentiles, and the
// min / median / max over the runs of a figure.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Keys whose bytes never occur in the console's own sequences (digits, ';',
// '[', 'H', 'J', 'K', 'm', 'h', 'l', '?'), so seeing one on the terminal is
// seeing the echo.
inline const std::string kKeys = "abcdefgijknopqrstuvwxyz";
inline const std::string kTitle = "ORBIT BBS presents ORBIT Chat";

double Now();  // seconds, monotonic
// The setting `name` from the environment; `fallback` when unset or not > 0.
double EnvNumber(const char* name, double fallback);
int Runs();              // BENCH_RUNS (default 3)
int Keys();              // BENCH_KEYS (default 1000), or what SetKeys set
void SetKeys(int keys);  // 0: BENCH_KEYS again

// How far apart the echo sections' keys come: back to back (0, the
// default: the door warm in the caches) or BENCH_GAP_MS milliseconds, as
// people type; the paced section sets it itself.
double GapSeconds();
void SetGapMs(double ms);  // a negative value: BENCH_GAP_MS again
// Sleeps the gap before a key, when there is one.
void WaitTheGap();
// ", keys N ms apart" for a section's title, or "" back to back.
std::string PacedTitle();
std::string ReadFile(const std::string& path);

struct CpuTime {
  double ticks = 0;    // utime + stime, in seconds
  double runtime = 0;  // schedstat's time on a CPU, in seconds (finer)
};
CpuTime CpuOf(pid_t pid);
// The schedstat run time of all of `pids` together, in seconds.
double RuntimeOf(const std::vector<pid_t>& pids);
// A "Name:  N kB" (or plain number) field of /proc/<pid>/status; -1 when absent.
long StatusKb(pid_t pid, const std::string& field);
// What descriptor `fd` of `pid` is open on ("/dev/pts/3", "socket:[123]").
std::string LinkOf(pid_t pid, int fd);

double Percentile(std::vector<double> values, double p);

// min / median / max of a figure over the runs.
struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread SpreadOf(std::vector<double> values);
std::string Show(const Spread& s, const char* format);

// One row of a latency table: p50 and p99 of the system measured, and the
// ratios of the door's to the yardstick's (or the door's to a peer's).
struct LatencyFigures {
  double p50, p99, xP50, xP99;
};

// Prints a row: each figure's min / median / max over the runs.
template <typename Run, typename FiguresOf>
void PrintLatencyRow(const char* label, const char* side, const std::vector<Run>& runs,
                     const FiguresOf& figures) {
  std::vector<double> p50, p99, x50, x99;
  for (const Run& run : runs) {
    const LatencyFigures f = figures(run);
    p50.push_back(f.p50);
    p99.push_back(f.p99);
    x50.push_back(f.xP50);
    x99.push_back(f.xP99);
  }
  std::printf("%-18s %-7s %20s %20s %20s %20s\n", label, side, Show(SpreadOf(p50), "%.0f").c_str(),
              Show(SpreadOf(p99), "%.0f").c_str(), Show(SpreadOf(x50), "%.2f").c_str(),
              Show(SpreadOf(x99), "%.2f").c_str());
}

// Prints a CPU line: `cpu(run)` in microseconds per key and `ratio(run)`,
// each over the runs.
template <typename Run, typename Cpu, typename Ratio>
void PrintCpuRow(const char* what, const char* ratioName, const std::vector<Run>& runs,
                 const Cpu& cpu, const Ratio& ratio) {
  std::vector<double> cpus, ratios;
  for (const Run& run : runs) {
    cpus.push_back(cpu(run));
    ratios.push_back(ratio(run));
  }
  std::printf("%-18s cpu/key %s %s us, %s %s\n", "", what, Show(SpreadOf(cpus), "%.0f").c_str(),
              ratioName, Show(SpreadOf(ratios), "%.2f").c_str());
  std::fflush(stdout);
}

}  // namespace bench
