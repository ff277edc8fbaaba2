#!/usr/bin/env bash
# Checks that every C++ source follows .clang-format; lists the files that do not.
#   scripts/format-check.sh          check (CI)
#   scripts/format-check.sh --fix    reformat them in place
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --format
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
drift=()
for f in "${sources[@]}"; do
  clang-format "$f" | cmp -s - "$f" || drift+=("$f")
done
if [ ${#drift[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (scripts/format-check.sh --fix):" >&2
  printf '  %s\n' "${drift[@]}" >&2
  exit 1
fi
echo "format: ${#sources[@]} files as .clang-format says"
