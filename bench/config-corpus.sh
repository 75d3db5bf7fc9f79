#!/usr/bin/env bash
# Measures the configuration over every printer description of Debian's openprinting-ppds
# package against libcups's own parser of the same files, in one run: the parse time of
# libcups, our cold build (parse, blocks, model, constraints, cache write) and our warm load
# (GetPool and GetDefaults from the cache file), each as a ratio to libcups, and the memory
# that a warm configuration holds against its description's size (bench/config_corpus.cc
# says how each figure is taken).
#
# Installs what it needs when missing (openprinting-ppds, libcups2-dev), extracts the
# corpus once as scripts/ppd-corpus.sh does, builds the bench program in Release and runs
# it on a scratch copy of the corpus, since it writes cache files beside the descriptions.
#
#   bench/config-corpus.sh [build-dir] [config_corpus arguments, e.g. --repeat 3]
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib-install.sh
install_missing bench libcups2-dev
source scripts/lib-ppd-corpus.sh

build_dir="${1:-build-bench}"
shift || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBIDI_BENCH=ON -DBIDI_TESTS=OFF \
  > /dev/null
cmake --build "$build_dir" --target config_corpus

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Hard links where the file system allows: the program only adds files beside them.
cp -al "$corpus_files" "$work/files" 2>/dev/null || cp -r "$corpus_files" "$work/files"
find "$work/files" -type f -name '*.ppd' | sort > "$work/list"

echo "bench: $(wc -l < "$work/list") descriptions, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build_dir/bench/config_corpus" "$@" --list "$work/list"
echo "bench: load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
