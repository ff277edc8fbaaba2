#!/usr/bin/env bash
# Fails when a file under door/ includes anything but the C++ standard library
# and the project's own headers: the door reaches the machine only through
# platform/platform.h (and takes the shared ASCII case rule from
# platform/ascii.h, which holds no machine).
set -u
dir=${1:-door}
allowed='algorithm|array|cctype|cmath|cstddef|cstdint|cstdio|cstdlib|cstring|exception|functional|iterator|limits|memory|numeric|optional|span|string|string_view|utility|vector|map|deque|tuple|type_traits|stdexcept|variant|charconv'
bad=$(grep -rnE '^\s*#\s*include' "$dir" | grep -vE '#\s*include\s*"(door|platform/platform\.h|platform/ascii\.h)' | grep -vE "#\s*include\s*<($allowed)>")
if [ -n "$bad" ]; then
  echo "door/ includes headers outside the standard library and platform.h:"
  echo "$bad"
  exit 1
fi
bad=$(grep -rnE '#\s*include\s*"platform/' "$dir" | grep -vE 'platform/(platform|ascii)\.h')
if [ -n "$bad" ]; then
  echo "door/ reaches into the platform beyond platform.h:"
  echo "$bad"
  exit 1
fi
echo "door/ includes only the standard library and platform.h"
