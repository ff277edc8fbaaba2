#!/usr/bin/env bash
# Builds talkdoor in Release with the benchmarks (build-bench/) and prints
# their figures: echo latency beside a plain echo, write calls per key, peak
# memory, idle CPU of one door and of a hundred.
#   scripts/bench.sh                 everything (the idle runs take 2 x 60 s)
#   scripts/bench.sh echo writes     only those sections (echo, writes, rss, idle)
# Shorter runs: BENCH_KEYS=500 BENCH_IDLE_SECONDS=10 scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --bench
dir=build-bench
# GCC 12 at -O3 warns falsely (-Wrestrict) inside libstdc++'s string code, so
# this build does not treat warnings as errors; scripts/test.sh does.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTALKDOOR_BENCH=ON -DTALKDOOR_WERROR=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target talkdoor-bench >/dev/null
"$dir/talkdoor-bench" "$@"
