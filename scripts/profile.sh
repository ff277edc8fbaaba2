#!/usr/bin/env bash
# Where the door's user-space instructions go per echoed key, from callgrind:
# the echo benchmark on one channel is run twice with the door under
# callgrind, with 20 and with 220 keys, and the difference is divided by the
# keys it adds (the untimed blanks and Enters counted), so start-up and the
# chat's opening fall out. Prints the total, then the functions by inclusive
# and by own cost per key. Instruction counts do not depend on the machine's
# load, so they compare across runs and changes where times do not.
#   scripts/profile.sh                       pty, serial mode
#   scripts/profile.sh "socket, --telnet"    another channel of the echo section
#   scripts/profile.sh attach                the caller on stdio, the sysop attached
#                                            (keys from both sides; the client not counted)
#   PROFILE_TOP=40 scripts/profile.sh        more functions (default 25)
set -euo pipefail
cd "$(dirname "$0")/.."
channel=${1:-pty, serial mode}
top=${PROFILE_TOP:-25}
scripts/deps.sh --bench --profile
dir=build-profile
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The shipped optimisation (Release), with symbols for the annotation.
{
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DTALKDOOR_BENCH=ON \
    -DTALKDOOR_WERROR=OFF &&
    cmake --build "$dir" -j"$(nproc)" --target talkdoor talkdoor-bench plain-echo
} >"$out/build.log" 2>&1 || { tail -40 "$out/build.log"; exit 1; }
cat >"$out/door" <<EOF
#!/bin/sh
exec valgrind --tool=callgrind --callgrind-out-file="$out/cg.\$PROFILE_KEYS" "$PWD/$dir/talkdoor" "\$@"
EOF
chmod +x "$out/door"
section=channels
sides=1
if [ "$channel" = attach ]; then
  section=attach
  sides=2
fi
for keys in 20 220; do
  PROFILE_KEYS=$keys BENCH_DOOR="$out/door" BENCH_CHANNEL="$channel" BENCH_RUNS=1 \
    BENCH_KEYS=$keys "$dir/talkdoor-bench" $section >"$out/bench.$keys" 2>&1 ||
    { cat "$out/bench.$keys"; exit 1; }
  [ -s "$out/cg.$keys" ] || { echo "no profile for $keys keys (channel \"$channel\"?)"; exit 1; }
  callgrind_annotate --auto=no --inclusive=yes --threshold=100 "$out/cg.$keys" >"$out/True.$keys"
  callgrind_annotate --auto=no --inclusive=no --threshold=100 "$out/cg.$keys" >"$out/False.$keys"
done
python3 - "$out" "$channel" "$top" "$sides" <<'EOF'
import re, sys
out, channel, top, sides = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
received = lambda typed: sides * (typed + typed // 6)  # bench/sides.h: PacingKeys
keys = received(220) - received(20)
# A function's lines come once for its own file and once for each file whose
# code was inlined into it: own costs add up, inclusive ones are the largest.
def table(path, inclusive):
    costs = {}
    for line in open(path):
        m = re.match(r'\s*([\d,]+)\s+\([\s\d.]+%\)\s+(.+?)\s*$', line)
        if not m:
            continue
        name = re.sub(r' \[[^\]]*\]$', '', m.group(2))
        name = name.split(':', 1)[-1] if not name.startswith('PROGRAM') else name
        name = re.sub(r'\[abi:cxx11\]', '', name)
        name = re.sub(r'\((?:[^()]|\([^()]*\))*\)( const)?$', '', name)  # the parameters
        cost = int(m.group(1).replace(',', ''))
        costs[name] = max(costs.get(name, 0), cost) if inclusive else costs.get(name, 0) + cost
    return costs
print(f'Instructions per key received, {channel} (callgrind, 220 - 20 keys):')
for inclusive, title in ((True, 'inclusive'), (False, 'own')):
    small = table(f'{out}/{inclusive}.20', inclusive)
    large = table(f'{out}/{inclusive}.220', inclusive)
    total = (large['PROGRAM TOTALS'] - small['PROGRAM TOTALS']) / keys
    if inclusive:
        print(f'  total {total:,.0f}')
    rows = sorted((((large[n] - small.get(n, 0)) / keys, n) for n in large), reverse=True)
    rows = [r for r in rows if r[0] < 0.995 * total]  # main and what calls it
    print(f'\n{title}:')
    for cost, name in rows[:top]:
        print(f'{cost:9,.0f}  {name[:120]}')
EOF
