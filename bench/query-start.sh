#!/usr/bin/env bash
# The whole-process cost of a short `bidi query` against a running service, against
# `/bin/true` and `bidi --help` in the same hyperfine run: the query asks the simulated
# controller whether the session connects (--request connect, no keys), so what it costs
# beyond `/bin/true` is the tool's start and its round trips. The service runs in a scratch
# RPC directory, started by an untimed first query.
#
# Installs hyperfine when missing and builds in Release.
#
#   bench/query-start.sh [build-dir] [runs, default 500]
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib-install.sh
install_missing bench hyperfine

build_dir="${1:-build-bench}"
runs="${2:-500}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBIDI_BENCH=ON -DBIDI_TESTS=OFF \
  > /dev/null
cmake --build "$build_dir" --target bidi bidi-service bidi_beside_tool > /dev/null

work=$(mktemp -d)
# The service started for the scratch directory is told to stop (SIGTERM) at the end.
cleanup() {
  for pid in $(pgrep -f bidi-service || true); do
    if grep -qz "^BIDI_RPC_DIR=$work/rpc\$" "/proc/$pid/environ" 2>/dev/null; then kill "$pid"; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
export BIDI_RPC_DIR="$work/rpc"
cp tests/data/config/every_key_class.ppd "$work/printer.ppd"
bidi="$build_dir/client/bidi"
query="$bidi query $work/printer.ppd 10.0.0.5 'Demo Printer' --request connect"
"$bidi" query "$work/printer.ppd" 10.0.0.5 "Demo Printer" --request connect > /dev/null

echo "bench: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "bench: $bidi needs $(readelf -d "$bidi" | grep -c NEEDED) shared libraries:" \
  "$(readelf -d "$bidi" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
hyperfine -N -w 20 -r "$runs" --export-json "$work/times.json" /bin/true "$bidi --help" "$query"
# Means and medians in microseconds, each as a ratio to /bin/true's.
python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]
for r in results:
    print("bench: mean %5.0f us (%.2fx)  median %5.0f us (%.2fx)  %s" % (
        r["mean"] * 1e6, r["mean"] / base["mean"], r["median"] * 1e6,
        r["median"] / base["median"], r["command"].split(" --request")[0]))
PY
