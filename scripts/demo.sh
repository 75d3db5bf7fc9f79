#!/usr/bin/env bash
# Builds the project (installing what is missing) and shows the service at work: the bidi
# tool asks the simulated controller, through the client library and the service that the
# first command starts, for every kind of request on a bundled printer description, runs a
# discovery request, fetches the printer description from the controller, and then lets
# the service stop by itself once it has been idle.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build >/dev/null
bidi=build/client/bidi

work=$(mktemp -d)
service_pid=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then kill "$service_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private RPC directory, and a service that stops after 5 idle seconds instead of a minute.
export BIDI_RPC_DIR="$work/rpc"
export BIDI_IDLE_LIMIT_MS=5000 BIDI_WATCHDOG_PASS_MS=1000

# The printer: a bundled description, with its extension module when the build made one.
ppd="$work/printer.ppd"
cp tests/data/config/every_key_class.ppd "$ppd"
if [ -f build/tests/modules/extensions64.lan ]; then
  cp build/tests/modules/extensions64.lan "$work/printer.LAN"
fi
# The controller: the simulated controller library under a name of its own, answering from
# the demo description (controller/sim-demo.json) beside it, which serves that printer.
library="$work/demo-controller.so"
cp build/controller/libbidi-sim.so "$library"
sed 's#"ppd": *"[^"]*"#"ppd": "printer.ppd"#' controller/sim-demo.json >"$work/demo-controller.json"

echo "Controller library: $library"
echo "Printer description: $ppd"
for bits in connect features email defaults vp1 vp2; do
  echo
  echo "\$ bidi query printer.ppd 10.0.0.5 'Demo Printer' --request $bits"
  out=$("$bidi" query "$ppd" 10.0.0.5 "Demo Printer" --request "$bits" --library "$library")
  if [ -n "$out" ]; then printf '%s\n' "$out" | sed 's/^/    /'; else echo "    (no keys)"; fi
  if [ -z "$service_pid" ]; then
    service_pid=$(pgrep -n -f -x -- ".*bidi-service $library" || true)
    echo "    [the first query started the service: pid ${service_pid:-?}]"
  fi
done

echo
echo "\$ bidi query printer.ppd 10.0.0.5 'Demo Printer' --request all --json"
"$bidi" query "$ppd" 10.0.0.5 "Demo Printer" --request all --json --library "$library" | cut -c1-160
echo
echo "\$ bidi connected printer.ppd 10.0.0.5; bidi connected printer.ppd 192.0.2.1"
"$bidi" connected "$ppd" 10.0.0.5 --library "$library" | sed 's/^/    /'
"$bidi" connected "$ppd" 192.0.2.1 --library "$library" | sed 's/^/    /'
echo
echo "\$ bidi discover first second"
"$bidi" discover first second --library "$library" | sed 's/^/    /'
echo
echo "\$ bidi fetch-ppd printer.ppd 10.0.0.5 fetched.ppd"
"$bidi" fetch-ppd "$ppd" 10.0.0.5 "$work/fetched.ppd" --library "$library" | sed 's/^/    /'
echo "    $(wc -l <"$work/fetched.ppd") lines, $(head -1 "$work/fetched.ppd")"

echo
echo "No client is left: the service stops by itself after ${BIDI_IDLE_LIMIT_MS} ms of idleness"
echo "(a minute without the BIDI_IDLE_LIMIT_MS setting)."
start=$SECONDS
gone() { [ ! -e "/proc/$1" ] || grep -q ') Z' "/proc/$1/stat" 2>/dev/null; }
while [ -n "$service_pid" ] && ! gone "$service_pid" && [ $((SECONDS - start)) -lt 60 ]; do
  sleep 0.5
done
if [ -n "$service_pid" ] && gone "$service_pid"; then
  echo "The service (pid $service_pid) exited after $((SECONDS - start)) s."
else
  echo "The service did not stop within 60 s." >&2
  exit 1
fi
