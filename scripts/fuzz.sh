#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, ASan and UBSan, and
# runs each for a bounded time. Fails on any crash, hang, leak or undefined
# behaviour; the input that found it is kept under build-fuzz/artifacts/.
#   FUZZ_SECONDS        seconds per target (default 60)
#   FUZZ_FILE_SECONDS   seconds for the targets that read the node's files
#                       (config, fields, macros; default FUZZ_SECONDS)
#   FUZZ_JOBS           targets run at once (default: half the cores)
#   FUZZ_FORK           processes fuzzing each target (libFuzzer -fork; default 1)
#   scripts/fuzz.sh [TARGET...]   only these (e.g. session telnet)
# A target's dictionary, fuzz/NAME.dict, gives it the pieces its input is
# made of (escape sequences, telnet commands), so a short run reaches deep.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --fuzz

seconds=${FUZZ_SECONDS:-60}
file_seconds=${FUZZ_FILE_SECONDS:-$seconds}
fork=${FUZZ_FORK:-1}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1
dir=build-fuzz

cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DTALKDOOR_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target fuzz_targets -j"$(nproc)"

# Input size bounds: a session or a key stream is short; files are longer.
declare -A max_len=([fields]=4096 [config]=4096 [macros]=2048 [session]=512
                    [console]=2048 [keyboard]=512 [telnet]=1024)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$dir/artifacts" "$dir/logs"

time_of() {
  case $1 in
    config | fields | macros) echo "$file_seconds" ;;
    *) echo "$seconds" ;;
  esac
}

run() {
  local name=$1
  local corpus="$dir/corpus/$name"
  local extra=()
  mkdir -p "$corpus"
  [ -f "fuzz/$name.dict" ] && extra+=(-dict="fuzz/$name.dict")
  [ "$fork" -gt 1 ] && extra+=(-fork="$fork")
  # New inputs go to the build's corpus; the seeds in fuzz/corpus stay as they are.
  "$dir/${name}_fuzz" "$corpus" "fuzz/corpus/$name" -max_total_time="$(time_of "$name")" \
    -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$name]:-1024}" -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$name-" "${extra[@]}" >"$dir/logs/$name.log" 2>&1
}

# Inputs run: the final count, or in fork mode the last progress line's.
runs_of() {
  local log=$1
  local n
  n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1)
  [ -n "$n" ] || n=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
  echo "${n:-?}"
}

passed=0
failed=0
pids=()
names=()
finish() {
  local i=$1
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "fuzz ${names[$i]}: ok ($(runs_of "$dir/logs/${names[$i]}.log") runs)"
  else
    failed=$((failed + 1))
    echo "fuzz ${names[$i]}: FAILED; the end of $dir/logs/${names[$i]}.log:"
    tail -n 40 "$dir/logs/${names[$i]}.log"
  fi
}
next=0
for name in "${targets[@]}"; do
  [ -x "$dir/${name}_fuzz" ] || { echo "no fuzz target $name" >&2; exit 1; }
  if [ ${#pids[@]} -ge $((next + jobs)) ]; then
    finish "$next"
    next=$((next + 1))
  fi
  echo "fuzz $name: $(time_of "$name")s x $fork"
  run "$name" &
  pids+=($!)
  names+=("$name")
done
while [ "$next" -lt ${#pids[@]} ]; do
  finish "$next"
  next=$((next + 1))
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
