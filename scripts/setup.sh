#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need (only what is missing),
# then configures and builds. Safe to run again; needs root (or sudo) on a fresh machine.
#
#   scripts/setup.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config locales ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nettle-dev nlohmann-json3-dev zlib1g-dev
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  libcups2-dev libcupsfilters-dev libavahi-client-dev cups-ipp-utils dbus avahi-daemon
  cups-daemon cups-client
  python3-samba
)

source scripts/lib-install.sh
install_missing setup "${packages[@]}"

# A locale with a decimal comma, so that the test of locale-independent number formatting
# runs instead of being skipped.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: generating the locale de_DE.UTF-8"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

build_dir="${1:-build}"
shift || true
# The compiler cache: rebuilds of one tree, and the several build folders of CI, share the
# objects of sources they have in common. Paths below the tree are hashed relative to it, so
# another clone of the same sources hits too.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build_dir"
