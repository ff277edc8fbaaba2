#!/usr/bin/env bash
# Builds talkdoor in Release with the benchmarks (build-bench/) and prints
# their figures, each as min / median / max of 3 runs: echo latency beside a
# plain echo and beside tmux and BSD talk, with the keys back to back and
# paced as people type, system calls per key, a caller's paste in FOSSIL and
# serial mode, peak memory, idle wake-ups and CPU of 1, 100 and 500 doors.
#   scripts/bench.sh                 everything (about 25 minutes on an idle 15-core machine)
#   scripts/bench.sh echo calls      only those sections (echo, paced, calls, paste, rss, idle;
#                                    channels: only the channels part of echo;
#                                    attach: only the stdio + --attach part of echo,
#                                    with it a stalled watcher (BENCH_STALLED_KEYS);
#                                    peers: only the tmux and BSD talk part of echo;
#                                    paced: channels and attach with keys 20 and 100 ms
#                                    apart, as people type, 300 keys a run)
# One channel of the echo: BENCH_CHANNEL="socket (fd:K)" scripts/bench.sh channels
# Keys as people type in any echo section: BENCH_GAP_MS=100 scripts/bench.sh peers
# (the paced section's own: BENCH_GAPS_MS=20,100 BENCH_PACED_KEYS=300)
# Shorter runs: BENCH_RUNS=1 BENCH_KEYS=300 BENCH_FLEETS=1,20 scripts/bench.sh
# On a busy machine: taskset -c 2,3 scripts/bench.sh (all on two cores)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --bench
dir=build-bench
# The programs measured are the release build a sysop runs: profile-guided,
# made by scripts/release-build.sh. GCC 12 at -O3 warns falsely (-Wrestrict)
# inside libstdc++'s string code, so this build does not treat warnings as
# errors; scripts/test.sh does.
scripts/release-build.sh "$dir" talkdoor-bench -- -DTALKDOOR_BENCH=ON -DTALKDOOR_WERROR=OFF
"$dir/talkdoor-bench" "$@"
