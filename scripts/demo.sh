#!/usr/bin/env bash
# Builds talkdoor and starts the demo door host. This terminal becomes the
# sysop's screen (80 x 25 or larger); call the door from a second terminal,
# a UTF-8 one or one that shows code page 437 (the door asks which):
#   telnet 127.0.0.1 2323
# Usage: scripts/demo.sh [--port N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --demo
cmake -S . -B build -DTALKDOOR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target door-host
exec build/door-host --node-dir demo-node --charset auto "$@"
