#!/usr/bin/env bash
# The whole-process cost of `bidi ppd check` over a sample of the corpus, against
# `cupstestppd -q` and against libcups's reader (bench/ppd_open_files.cc) over the same
# files, in one run: each command is one process given every file of the sample, timed by
# hyperfine (wall time, fastest and mean of several runs); the ratios are ours to each
# reference. The check runs warm, as the service would find the descriptions (a first,
# untimed run writes their cache files), and cold (every cache file removed before each run,
# so each run parses every description and writes its cache file).
#
# Installs what it needs when missing (hyperfine, cups-client for cupstestppd,
# libcups2-dev), extracts the corpus once as scripts/ppd-corpus.sh does, builds in Release.
#
#   bench/ppd-check-process.sh [build-dir] [every-Nth-file, default 11] [runs, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib-install.sh
install_missing bench hyperfine cups-client libcups2-dev
source scripts/lib-ppd-corpus.sh

build_dir="${1:-build-bench}"
every="${2:-11}"
runs="${3:-10}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBIDI_BENCH=ON -DBIDI_TESTS=OFF \
  > /dev/null
cmake --build "$build_dir" --target bidi ppd_open_files > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
# Every Nth description, copied under numbered names (the corpus repeats base names).
corpus_sample "$every" | while read -r path; do
  i=$((${i:-0} + 1))
  cp "$corpus_files/$path" "$work/files/$i.ppd"
done
files=("$work/files"/*.ppd)
bidi="$build_dir/client/bidi"
"$bidi" ppd check "${files[@]}" > "$work/first.txt" || true

echo "bench: ${#files[@]} descriptions, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# The file list goes through a file: hyperfine runs each command without a shell.
printf '%s\n' "${files[@]}" > "$work/list"
# One preparation per command, in their order: only the cold check has one that does work.
hyperfine -N -i -w 2 -r "$runs" --export-json "$work/times.json" \
  --prepare true --prepare "find $work/files -name *.PBJ -delete" --prepare true --prepare true \
  -n "bidi ppd check" "xargs -a $work/list $bidi ppd check" \
  -n "bidi ppd check, cold" "xargs -a $work/list $bidi ppd check" \
  -n "cupstestppd -q" "xargs -a $work/list cupstestppd -q" \
  -n "libcups ppdOpenFile" "xargs -a $work/list $build_dir/bench/ppd_open_files" > "$work/hyperfine.txt"
python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name, r in results.items():
    print(f"{name:22s} mean {r['mean'] * 1000:8.1f} ms  fastest {r['min'] * 1000:8.1f} ms"
          f"  user {r['user'] * 1000:8.1f} ms  system {r['system'] * 1000:7.1f} ms")
for check in ("bidi ppd check", "bidi ppd check, cold"):
    ours = results[check]
    for name in ("cupstestppd -q", "libcups ppdOpenFile"):
        r = results[name]
        print(f"{check} / {name}: {ours['mean'] / r['mean']:.3f} (mean),"
              f" {ours['min'] / r['min']:.3f} (fastest)")
PY
echo "bench: load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
