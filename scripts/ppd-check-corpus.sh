#!/usr/bin/env bash
# Runs `bidi ppd check` over every printer description of Debian's openprinting-ppds
# package in one process, twice: cold (no cache files) and warm (the cache files that the
# first run wrote), and prints the time of each run. Fails when a run crashes or a
# sanitizer reports; descriptions that cannot be built are listed, not counted as faults.
#
# The corpus is the one scripts/ppd-corpus.sh extracts (same cache folder,
# $BIDI_PPD_CORPUS_CACHE, default ~/.cache/bidi/ppd-corpus; extracted here the same way
# when missing). It is copied into a scratch folder so the cache files are written there.
#
#   scripts/ppd-check-corpus.sh [build-dir] [extra cmake arguments...]
#   e.g. scripts/ppd-check-corpus.sh build-corpus-asan -DBIDI_SANITIZE=address,undefined
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib-ppd-corpus.sh

build_dir="${1:-build-corpus}"
shift || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DBIDI_BENCH=OFF \
  -DBIDI_TESTS=OFF "$@" > /dev/null
cmake --build "$build_dir" --target bidi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$corpus_files" "$work/files"
mapfile -d '' files < <(find "$work/files" -type f -name '*.ppd' -print0 | sort -z)
echo "ppd-check-corpus: ${#files[@]} descriptions"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
TIMEFORMAT='%R %U %S'
for run in cold warm; do
  status=0
  { time "$build_dir/client/bidi" ppd check "${files[@]}" > "$work/$run.out" 2> "$work/$run.err" \
      || status=$?; } 2> "$work/$run.time"
  read -r real user sys < "$work/$run.time"
  # Status 1 only says that some description could not be built; anything else (a crash,
  # a sanitizer's exit) is a fault.
  if [ "$status" -gt 1 ] || grep -q -e "Sanitizer" -e "runtime error" "$work/$run.err"; then
    cat "$work/$run.err" >&2
    echo "ppd-check-corpus: $run run failed with status $status" >&2
    exit 1
  fi
  echo "ppd-check-corpus: $run: $real s ($user s user, $sys s system)," \
    "$(wc -l < "$work/$run.out") checked ($(grep -c 'cache used$' "$work/$run.out" || true) cache used," \
    "$(grep -c 'cache written$' "$work/$run.out" || true) cache written)," \
    "$(grep -c 'cannot be built' "$work/$run.err" || true) not built"
done
grep 'cannot be built' "$work/warm.err" | head -20 || true
