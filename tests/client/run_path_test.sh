#!/usr/bin/env bash
# The build tree's programs that load the client library find their libraries through
# their run path, and never in the folder they are started from: each is run from a
# scratch folder that holds a file which is not a library under the name of every library
# it needs. A run path with an empty entry would make the dynamic loader try those files.
#
#   run_path_test.sh PROGRAM...
set -euo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for program in "$@"; do
  rm -f "$scratch"/*
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for library in $needed; do echo "not a library" > "$scratch/$library"; done
  status=0
  out=$(cd "$scratch" && "$program" --help 2>&1) || status=$?
  if [ "$status" -eq 127 ] || grep -q "error while loading shared libraries" <<<"$out"; then
    echo "FAIL: $(basename "$program") loaded a library from the folder it was started in:"
    echo "$out" | head -3
    failed=1
  else
    echo "ok: $(basename "$program") (needs $(echo $needed))"
  fi
done
exit $failed
