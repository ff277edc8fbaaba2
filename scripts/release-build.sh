#!/usr/bin/env bash
# Builds the programs in Release, profile-guided, in one build directory:
#   1. the programs instrumented (-DTALKDOOR_PGO=generate) with the training
#      driver, talkdoor-train;
#   2. the training run: talkdoor-train runs both programs through chats on
#      every kind of caller's line (build/profile/ gets what they counted);
#   3. the release build with that profile (-DTALKDOOR_PGO=use), then the
#      training run once more against it, as a check of what is shipped.
# A training run that fails, or leaves no profile for both programs, fails
# the build: nothing is built without the profile it was meant to have.
#   scripts/release-build.sh DIR [TARGET...] [-- CMAKE_OPTION...]
#   e.g. scripts/release-build.sh build-bench talkdoor-bench -- -DTALKDOOR_BENCH=ON
# The targets default to all. scripts/bench.sh and scripts/package.sh build so.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: scripts/release-build.sh DIR [TARGET...] [-- CMAKE_OPTION...]" >&2; exit 2; }
dir=$1
shift
targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  targets+=(--target "$1")
  shift
done
[ "${1:-}" = "--" ] && shift
options=(-DCMAKE_BUILD_TYPE=Release "$@")
fail() { echo "release-build: $*" >&2; exit 1; }
jobs=$(nproc)

# 1. Instrumented; the training driver needs the test harness.
cmake -S . -B "$dir" "${options[@]}" -DTALKDOOR_PGO=generate -DTALKDOOR_TESTS=ON >/dev/null
cmake --build "$dir" -j"$jobs" --target talkdoor talkdoor-b talkdoor-train >/dev/null ||
  fail "the instrumented build failed"

# 2. The training run, on a profile of its own only.
profile=$dir/profile
rm -rf "$profile"
echo "release-build: training run ($dir/talkdoor-train)"
"$dir/talkdoor-train" || fail "the training run failed: no release build without its profile"
for program in talkdoor talkdoor-b; do
  compgen -G "$profile/*#$program.dir#*main.cpp.gcda" >/dev/null ||
    fail "the training run left no profile of $program in $profile"
done

# 3. Built with the profile. The options are given again: the caller's own
# (-DTALKDOOR_TESTS=OFF for the package) replace the instrumented build's.
cmake -S . -B "$dir" -DTALKDOOR_TESTS=ON "${options[@]}" -DTALKDOOR_PGO=use >/dev/null
cmake --build "$dir" -j"$jobs" "${targets[@]}" >/dev/null || fail "the profile-guided build failed"
"$dir/talkdoor-train" >/dev/null || fail "the profile-guided programs failed the training run"
# Code the profile finds cold is built for size, where GCC calls libm for
# what it otherwise inlines: the programs must still load no libm.
for program in talkdoor talkdoor-b; do
  ! readelf -d "$dir/$program" | grep -q 'libm\.so' ||
    fail "the profile-guided $program loads libm (a maths call built for size?)"
done
echo "release-build: $dir built with the profile of its training run"
