#!/usr/bin/env bash
# Builds the Debian package bidi_<version>_<arch>.deb: a Release build with Debian's
# build flags, installed under /usr (the tests and benchmarks left out), packed by CPack's DEB generator, whose
# dependencies dpkg-shlibdeps takes from the binaries; then lintian checks it (its report
# is printed and kept in the build folder as lintian.txt; its findings do not fail the
# script). Installs what is missing (dpkg-dev, lintian), as root or through sudo.
#
#   scripts/package.sh [build-dir] [output-dir]     (defaults: build-package, .)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-package}"
out_dir="${2:-.}"

packages=(dpkg-dev lintian)
source scripts/lib-install.sh
install_missing package "${packages[@]}"

# Debian's build flags (hardening: fortified functions, stack protector, read-only
# relocations bound at start), as a Debian package build gets them; CMake reads them from
# the environment when it first configures the build folder.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
BUILD_TYPE=Release scripts/setup.sh "$build_dir" -DCMAKE_INSTALL_PREFIX=/usr \
  -DBIDI_TESTS=OFF -DBIDI_BENCH=OFF -DBIDI_FUZZ=OFF -DBIDI_SANITIZE=

mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
staging="$build_dir/_package"
rm -rf "$staging"
(cd "$build_dir" && cpack -G DEB -B "$(pwd)/_package" >/dev/null)
deb=$(ls "$staging"/bidi_*.deb)
cp "$deb" "$out_dir/"
deb="$out_dir/$(basename "$deb")"
rm -rf "$staging"
echo "package: $deb"

# lintian's exit status says whether it found errors; the report is what counts here.
lintian --info --display-info --pedantic "$deb" >"$build_dir/lintian.txt" 2>&1 || true
echo "lintian:"
sed 's/^/  /' "$build_dir/lintian.txt"
