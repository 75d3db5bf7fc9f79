#!/usr/bin/env bash
# Parses and compiles every printer description of Debian's openprinting-ppds package (several thousand
# real files from many makers, in several languages) with the project's parser.
#
# Installs the package when it is missing, extracts its archive once into a cache folder
# ($BIDI_PPD_CORPUS_CACHE, default ~/.cache/bidi/ppd-corpus), builds the corpus program in
# the build folder given (default build-corpus, Release unless BUILD_TYPE says otherwise;
# further arguments go to cmake, e.g. -DBIDI_SANITIZE=address,undefined) and runs it.
#
#   scripts/ppd-corpus.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib-ppd-corpus.sh

build_dir="${1:-build-corpus}"
shift || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DBIDI_BENCH=OFF "$@"
programs=(ppd_corpus_test ppd_block_corpus_test)
cmake --build "$build_dir" --target "${programs[@]}"

for program in "${programs[@]}"; do
  start=$(date +%s)
  BIDI_PPD_CORPUS="$corpus_files" "$build_dir/tests/$program" --gtest_brief=1
  echo "ppd-corpus: $program $(( $(date +%s) - start )) s"
done
