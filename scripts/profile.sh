#!/usr/bin/env bash
# Where the door's user-space instructions go per echoed key, from callgrind:
# the echo benchmark on one channel is run twice with the door under
# callgrind, with 20 and with 220 keys, and the difference is divided by the
# keys it adds (the untimed blanks and Enters counted), so start-up and the
# chat's opening fall out. Prints the total, then the functions by inclusive
# and by own cost per key. Instruction counts do not depend on the machine's
# load, so they compare across runs and changes where times do not. Last,
# how much code a key runs through: the distinct instructions that ran on
# (nearly) every key, and the 64-byte cache lines and 4 kB pages they lie
# in, per object; a key typed after a pause finds those cold.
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
# Release with symbols for the annotation, not profile-guided: the shipped
# build (scripts/release-build.sh) is laid out by a timed training run that
# no two builds repeat exactly, and these counts are to compare changes.
{
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DTALKDOOR_BENCH=ON \
    -DTALKDOOR_WERROR=OFF &&
    cmake --build "$dir" -j"$(nproc)" --target talkdoor talkdoor-bench plain-echo
} >"$out/build.log" 2>&1 || { tail -40 "$out/build.log"; exit 1; }
cat >"$out/door" <<EOF
#!/bin/sh
exec valgrind --tool=callgrind --dump-instr=yes --compress-pos=no \\
  --callgrind-out-file="$out/cg.\$PROFILE_KEYS" "$PWD/$dir/talkdoor" "\$@"
EOF
chmod +x "$out/door"
section=channels
sides=1
if [ "$channel" = attach ]; then
  section=attach
  sides=2
fi
# Only the attached sysop's chat: the stalled watcher's run after it would
# write the profile of its own door over this one.
for keys in 20 220; do
  BENCH_STALLED_KEYS=0 PROFILE_KEYS=$keys BENCH_DOOR="$out/door" BENCH_CHANNEL="$channel" BENCH_RUNS=1 \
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

# Per instruction address, what ran in each run (with --compress-pos=no a
# cost line is "address line cost"; the line after "calls=" is the call's
# inclusive cost, not the instruction's own).
def by_address(path):
    counts, objects, names = {}, {}, {}
    obj, skip = '?', False
    for line in open(path, errors='replace'):
        if skip:
            skip = False
            continue
        if line.startswith(('ob=', 'cob=')):
            # "ob=(N) path" (or a call's "cob=(N) path") names object N,
            # "ob=(N)" means it again.
            m = re.match(r'c?ob=(?:\((\d+)\))?\s*(.*)', line.rstrip('\n'))
            if m.group(2):
                names[m.group(1)] = m.group(2).rsplit('/', 1)[-1]
            if line.startswith('ob='):
                obj = names.get(m.group(1), '?')
        elif line.startswith('calls='):
            skip = True
        elif line.startswith('0x'):
            parts = line.split()
            if len(parts) >= 3:
                address = int(parts[0], 16)
                counts[address] = counts.get(address, 0) + int(parts[2])
                objects[address] = obj
    return counts, objects
small, _ = by_address(f'{out}/cg.20')
large, objects = by_address(f'{out}/cg.220')
# Run on at least 4 keys in 5: the letters' path, not only Enter's or a blank's.
every = [a for a, n in large.items() if n - small.get(a, 0) >= 0.8 * keys]
print('\ncode run on every key: instructions, 64-byte lines, 4 kB pages')
per_object = {}
for address in every:
    per_object.setdefault(objects[address], []).append(address)
rows = [(len(a), len({x >> 6 for x in a}), len({x >> 12 for x in a}), o) for o, a in per_object.items()]
for count, lines, pages, name in sorted(rows, reverse=True):
    print(f'{count:9,}  {lines:6,}  {pages:5,}  {name}')
print(f'{sum(r[0] for r in rows):9,}  {sum(r[1] for r in rows):6,}  {sum(r[2] for r in rows):5,}  all')
EOF
