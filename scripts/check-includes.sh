#!/usr/bin/env bash
# Dependencies point one way. Fails when
#  - a file under door/ includes anything but the C++ standard library and the
#    project's own headers: the door reaches the machine only through
#    platform/platform.h (and takes the shared ASCII case rule from
#    platform/ascii.h and whole-number rounding from platform/rounding.h,
#    which hold no machine);
#  - a file under platform/ includes anything under door/;
#  - door/'s folders (session, comm, screen, chat) include each other in a
#    cycle: each folder builds on those below it, never on one above. The
#    files directly in door/ (the Door context, the Ending value, the number
#    rules) are the base every folder shares.
#   scripts/check-includes.sh [ROOT]               checks the tree at ROOT (default: here)
#   scripts/check-includes.sh --self-test [ROOT]   shows that the check fails on an
#                                                  include planted in each direction
set -u

check() {
  local root=$1 status=0 bad
  local allowed='algorithm|array|cctype|cmath|cstddef|cstdint|cstdio|cstdlib|cstring|exception|functional|iterator|limits|memory|numeric|optional|span|string|string_view|utility|vector|map|deque|tuple|type_traits|stdexcept|variant|charconv'
  bad=$(grep -rnE '^\s*#\s*include' "$root/door" |
    grep -vE '#\s*include\s*"(door/|platform/platform\.h|platform/ascii\.h|platform/rounding\.h)' |
    grep -vE "#\s*include\s*<($allowed)>")
  if [ -n "$bad" ]; then
    echo "door/ includes headers outside the standard library and platform.h:"
    echo "$bad"
    status=1
  fi
  bad=$(grep -rnE '^\s*#\s*include\s*[<"]door/' "$root/platform")
  if [ -n "$bad" ]; then
    echo "platform/ includes the door (the program's main hands the machine what it needs):"
    echo "$bad"
    status=1
  fi
  # One "from to" pair per include from one of door/'s folders into another;
  # tsort fails on a cycle and names the folders in it.
  local pairs loop
  pairs=$(grep -rHE '^\s*#\s*include\s*"door/[^/"]+/' "$root/door" |
    sed -nE 's#^'"$root"'/door/([^/:]+)/[^:]*:\s*\#\s*include\s*"door/([^/"]+)/.*#\1 \2#p' |
    awk '$1 != $2' | sort -u)
  if [ -n "$pairs" ] && ! loop=$(printf '%s\n' "$pairs" | tsort 2>&1 >/dev/null); then
    echo "door/'s folders include each other in a cycle:"
    echo "  in the loop: $(echo "$loop" | sed -n '2,$s/^tsort: //p' | tr '\n' ' ')"
    printf '%s\n' "$pairs" | sed 's/ / -> /; s/^/  /'
    status=1
  fi
  return $status
}

if [ "${1:-}" = "--self-test" ]; then
  root=${2:-.}
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  plant() {  # copy the tree, add one include line to one file, expect the check to fail
    rm -rf "$scratch/tree" && mkdir -p "$scratch/tree"
    cp -r "$root/door" "$root/platform" "$scratch/tree/"
    printf '%s\n' "$2" >>"$scratch/tree/$1"
    if check "$scratch/tree" >/dev/null; then
      echo "the check missed $2 planted in $1"
      exit 1
    fi
  }
  rm -rf "$scratch/tree" && mkdir -p "$scratch/tree" && cp -r "$root/door" "$root/platform" "$scratch/tree/"
  check "$scratch/tree" >/dev/null || { echo "the clean tree fails the check"; exit 1; }
  plant door/comm/input.cpp '#include <unistd.h>'
  plant door/comm/input.cpp '#include "platform/posix/machine.h"'
  plant platform/com_port.cpp '#include "door/door.h"'
  plant platform/posix/machine.cpp '#include <door/session/config.h>'
  plant door/comm/output.cpp '#include "door/chat/chat_loop.h"'
  plant door/screen/ansi.cpp '#include "door/session/log.h"'
  echo "the include check fails on an include planted in each direction and on a folder cycle"
  exit 0
fi

if check "${1:-.}"; then
  echo "door/ includes only the standard library and platform.h, its folders one way; platform/ includes no door/"
else
  exit 1
fi
