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

package=openprinting-ppds
driver=/usr/lib/cups/driver/openprinting-ppds

if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "ppd-corpus: installing $package"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "$package"
fi

cache="${BIDI_PPD_CORPUS_CACHE:-$HOME/.cache/bidi/ppd-corpus}"
version=$(dpkg-query -W -f='${Version}' "$package")
if [ "$(cat "$cache/.version" 2>/dev/null)" != "$version" ]; then
  echo "ppd-corpus: extracting $package $version into $cache"
  rm -rf "$cache"
  mkdir -p "$cache"
  python3 scripts/extract-ppd-archive.py "$driver" "$cache/files"
  echo "$version" > "$cache/.version"
fi

build_dir="${1:-build-corpus}"
shift || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DBIDI_BENCH=OFF "$@"
programs=(ppd_corpus_test ppd_block_corpus_test)
cmake --build "$build_dir" --target "${programs[@]}"

for program in "${programs[@]}"; do
  start=$(date +%s)
  BIDI_PPD_CORPUS="$cache/files" "$build_dir/tests/$program" --gtest_brief=1
  echo "ppd-corpus: $program $(( $(date +%s) - start )) s"
done
