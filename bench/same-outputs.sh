#!/usr/bin/env bash
# Shows that two builds of `bidi` give the same results over the description corpus: every
# cache file (.PBJ) byte for byte, and every `bidi ppd show --json` output, both from a cold
# start (no cache file) and warm (from the cache files just written). Each build works on a
# copy of the corpus of its own, with the same relative paths and modification times, so the
# outputs of a faithful change are identical.
#
#   bench/same-outputs.sh BIDI_BEFORE BIDI_AFTER [N]     (N: every Nth description, default 1)
#
# Installs and extracts the corpus as scripts/ppd-corpus.sh does. Exits 1 on any difference,
# naming the first files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: bench/same-outputs.sh BIDI_BEFORE BIDI_AFTER [N]" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
every="${3:-1}"
source scripts/lib-ppd-corpus.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus_sample "$every" > "$work/list"
echo "same-outputs: $(wc -l < "$work/list") descriptions"

# Runs one build over its copy: cold, then warm; the outputs go beside the copy.
run() {
  local name=$1 bidi=$2
  # Hard links where the file system allows: the tool only adds cache files beside them.
  cp -al "$corpus_files" "$work/$name" 2>/dev/null || cp -a "$corpus_files" "$work/$name"
  find "$work/$name" -name '*.PBJ' -delete
  local pass
  for pass in cold warm; do
    local start=$SECONDS
    # One file per process would time process start-up; a hundred per process keeps the
    # order of the list, so the outputs line up. A description that fails still prints
    # its error into the output, which is compared too.
    (cd "$work/$name" && xargs -d '\n' -n 100 "$bidi" ppd show --json < "$work/list" \
      > "$work/$name.$pass.json" 2>&1 || true)
    echo "same-outputs: $name $pass $((SECONDS - start)) s"
  done
}
run before "$before"
run after "$after"

status=0
for pass in cold warm; do
  if cmp -s "$work/before.$pass.json" "$work/after.$pass.json"; then
    echo "same-outputs: ppd show --json ($pass): identical, $(wc -c < "$work/after.$pass.json") bytes"
  else
    echo "same-outputs: ppd show --json ($pass): DIFFERENT"
    diff "$work/before.$pass.json" "$work/after.$pass.json" | head -20
    status=1
  fi
done
if cmp -s "$work/before.cold.json" "$work/after.warm.json"; then
  echo "same-outputs: cold and warm outputs identical"
else
  echo "same-outputs: cold and warm outputs DIFFERENT"
  status=1
fi

sed 's/\.ppd$/.PBJ/' "$work/list" > "$work/caches"
same=0
missing=0
different=0
while IFS= read -r cache; do
  if [ ! -e "$work/before/$cache" ] && [ ! -e "$work/after/$cache" ]; then
    missing=$((missing + 1))
  elif cmp -s "$work/before/$cache" "$work/after/$cache"; then
    same=$((same + 1))
  else
    [ "$different" -lt 10 ] && echo "same-outputs: cache file differs: $cache"
    different=$((different + 1))
  fi
done < "$work/caches"
echo "same-outputs: cache files: $same identical, $different different, $missing written by neither"
[ "$different" -eq 0 ] || status=1
exit $status
