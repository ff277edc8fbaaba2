#!/usr/bin/env bash
# Builds talkdoor with warnings as errors and runs every test.
#   scripts/test.sh              the normal build (build/)
#   scripts/test.sh --sanitize   the same tests under ASan and UBSan (build-sanitize/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build
# Never profile-guided (TALKDOOR_PGO=, should a release build have been made here).
flags=(-DTALKDOOR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALKDOOR_TESTS=ON -DTALKDOOR_PGO=)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  # GCC's flow warnings misfire on sanitizer-instrumented code (standard
  # headers included); the normal build above is the one held to -Werror.
  flags=(-DTALKDOOR_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALKDOOR_SANITIZE=ON -DTALKDOOR_TESTS=ON -DTALKDOOR_PGO=)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 300
