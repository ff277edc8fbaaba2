#!/usr/bin/env bash
# Installs the Debian packages a task needs, when they are missing.
#   scripts/deps.sh            the build and the tests
#   scripts/deps.sh --demo     and the demo's telnet client
#   scripts/deps.sh --fuzz     and clang with its fuzzer runtime
#   scripts/deps.sh --bench    and strace (the benchmarks count system calls), tmux and
#                              BSD talk with its talkd (the peers the door is measured against)
#   scripts/deps.sh --profile  and valgrind (scripts/profile.sh)
#   scripts/deps.sh --format   and clang-format (the format check)
#   scripts/deps.sh --package  and lintian (scripts/package.sh checks the package with it)
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libvterm-dev libtermkey-dev libtelnet-dev
          libncurses-dev dpkg-dev file)
fuzz=false
for option in "$@"; do
  case "$option" in
    --demo) packages+=(telnet) ;;
    --fuzz) packages+=(clang); fuzz=true ;;
    --bench) packages+=(strace tmux talk talkd) ;;
    --profile) packages+=(valgrind python3) ;;
    --format) packages+=(clang-format) ;;
    --package) packages+=(lintian) ;;
    *) echo "usage: scripts/deps.sh [--demo] [--fuzz] [--bench] [--profile] [--format] [--package]" >&2; exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
updated=false
install() {
  echo "Installing: $*"
  if ! $updated; then $SUDO apt-get update -qq; updated=true; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@" >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then install "${missing[@]}"; fi

# clang's fuzzer runtime comes in a package named after clang's version.
if $fuzz; then
  links() {
    local probe=/tmp/talkdoor-fuzz-probe.$$ ok
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
      clang++ -x c++ - -fsanitize=fuzzer,address,undefined -o "$probe" 2>/dev/null
    ok=$?
    rm -f "$probe"
    return $ok
  }
  if ! links; then
    install "libclang-rt-$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p')-dev"
    links || { echo "clang++ -fsanitize=fuzzer does not link" >&2; exit 1; }
  fi
fi
