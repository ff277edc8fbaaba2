#!/usr/bin/env bash
# Builds the Debian package and checks it: the files it holds, the Depends
# computed for the shared libraries, that the programs unpacked from it run,
# and lintian's verdict (no error, no warning; what it is told to accept is in
# packaging/lintian-overrides, each with its reason).
#   scripts/package.sh           build-package/talkdoor_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --package
dir=build-package
# Built as Debian builds its packages: the hardening flags (stack protector,
# fortified library calls, relocations read-only and bound at start), and
# profile-guided as every release build (scripts/release-build.sh: its
# training run fails the package when it fails). Warnings as errors are the
# test build's job: GCC 12 at -O3 warns of overlaps in std::string that
# cannot happen.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
scripts/release-build.sh "$dir" -- -DTALKDOOR_TESTS=OFF -DTALKDOOR_WERROR=OFF \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
rm -f "$dir"/talkdoor_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
debs=("$dir"/talkdoor_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package: no single talkdoor_*.deb in $dir" >&2; exit 1; }
deb=${debs[0]}
echo "package: $deb"

fail() { echo "package: $*" >&2; exit 1; }
version=$(sed -n 's/^project(talkdoor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "talkdoor_${version}_${arch}.deb" ] || fail "named $(basename "$deb")"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/talkdoor ./usr/bin/talkdoor-b \
            ./usr/share/man/man1/talkdoor.1.gz ./usr/share/man/man1/talkdoor-b.1.gz \
            ./usr/share/doc/talkdoor/examples/TALKDOO1.CFG \
            ./usr/share/doc/talkdoor/examples/DORINFO1.DEF \
            ./usr/share/doc/talkdoor/examples/MACROS.DEF \
            ./usr/share/doc/talkdoor/README.md ./usr/share/doc/talkdoor/copyright \
            ./usr/share/doc/talkdoor/changelog.gz; do
  grep -qx -- "$path" <<<"$contents" || fail "$path is missing"
done

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libtermkey libtelnet libtinfo libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends ($depends) lacks $lib"
done
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in talkdoor talkdoor-b; do
  out=$("$unpacked/usr/bin/$program" --version) || fail "$program --version failed"
  grep -q "^$program $version (door version " <<<"$out" || fail "$program --version said: $out"
done
zcat "$unpacked/usr/share/man/man1/talkdoor.1.gz" | grep -q '^\.SH EXIT STATUS' ||
  fail "talkdoor.1.gz is not the manual page"
logged=$(zcat "$unpacked/usr/share/doc/talkdoor/changelog.gz" | sed -n '1s/^talkdoor (\([^)]*\)).*/\1/p')
[ "$logged" = "$version" ] || fail "the change log's last entry is for ${logged:-nothing}, not $version"
echo "package: contents, Depends ($depends) and the unpacked programs are right"

# Errors and warnings fail; information and pedantic tags are shown.
lintian --fail-on error,warning --display-info --pedantic "$deb" ||
  fail "lintian found errors or warnings in $deb"
echo "package: lintian passes"
