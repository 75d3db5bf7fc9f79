# Sourced by the corpus scripts: installs Debian's openprinting-ppds package when it is
# missing and extracts its archive once into $BIDI_PPD_CORPUS_CACHE (default
# ~/.cache/bidi/ppd-corpus), re-extracting only when the package version changes.
# Sets corpus_files to the folder that holds the extracted descriptions, and defines
# `corpus_sample N`, which prints every Nth description's path below that folder, in
# sorted order (the same sample on every machine).
# Expects to run from the source root with `set -euo pipefail`.

corpus_package=openprinting-ppds
corpus_driver=/usr/lib/cups/driver/openprinting-ppds

source scripts/lib-install.sh
install_missing corpus "$corpus_package"

corpus_cache="${BIDI_PPD_CORPUS_CACHE:-$HOME/.cache/bidi/ppd-corpus}"
corpus_version=$(dpkg-query -W -f='${Version}' "$corpus_package")
if [ "$(cat "$corpus_cache/.version" 2>/dev/null)" != "$corpus_version" ]; then
  echo "corpus: extracting $corpus_package $corpus_version into $corpus_cache"
  rm -rf "$corpus_cache"
  mkdir -p "$corpus_cache"
  python3 scripts/extract-ppd-archive.py "$corpus_driver" "$corpus_cache/files"
  echo "$corpus_version" > "$corpus_cache/.version"
fi
corpus_files="$corpus_cache/files"

corpus_sample() {
  (cd "$corpus_files" && find . -type f -name '*.ppd' | sort | awk -v n="$1" 'NR % n == 0')
}
