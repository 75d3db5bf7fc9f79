#!/bin/bash
# bidi-autoconfigure run as CUPS runs it, without CUPS: what it does with files that are no
# AutoConfigure command, with device URIs and PPDs it must refuse, with a printer nobody
# answers for; it always ends the job (exit 0) and never writes to standard output.
#
#   filter_test.sh SOURCE_DIR FILTER
set -u
src=${1:?usage: filter_test.sh SOURCE_DIR FILTER}
filter=${2:?}
scratch=$(mktemp -d /tmp/bidi-filter-XXXXXX)
export BIDI_RPC_DIR="$scratch/rpc" BIDI_IDLE_LIMIT_MS=2000 BIDI_IPP_TIMEOUT_MS=5000
mkdir -m 700 "$scratch/rpc"
failures=0

cleanup() {
  # The service the filter started (for the down printer) is told by its RPC folder.
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "BIDI_RPC_DIR=$scratch/rpc"; then
      kill "$pid" 2>/dev/null
    fi
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

ppd="$scratch/queue.ppd"
cp "$src/tests/data/config/every_key_class.ppd" "$ppd"
printf '#CUPS-COMMAND\nAutoConfigure\n' >"$scratch/auto.cmd"
printf '#CUPS-COMMAND\nPrintSelfTestPage\n' >"$scratch/other.cmd"
printf '%%!PS-Adobe-3.0\nshowpage\n' >"$scratch/job.ps"
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
down="ipp://127.0.0.1:$(free_port)/ipp/print"
printf '*PPD-Adobe: "4.3"\n*bidiControllerLibrary: "/tmp/evil.so"\n' >"$scratch/evil.ppd"

# run NAME EXPECTED_STATUS STDERR_PATTERN [VAR=VALUE...] -- ARGS...
run() {
  local name=$1 status=$2 pattern=$3
  shift 3
  local vars=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  env "${vars[@]}" "$filter" "$@" >"$scratch/out" 2>"$scratch/err"
  local got=$?
  if [ $got -ne "$status" ]; then
    echo "FAIL: $name: exit $got, not $status"; cat "$scratch/err"; failures=$((failures + 1))
  elif [ -s "$scratch/out" ]; then
    echo "FAIL: $name: wrote to standard output"; failures=$((failures + 1))
  elif ! grep -q -- "$pattern" "$scratch/err"; then
    echo "FAIL: $name: no \"$pattern\" in:"; cat "$scratch/err"; failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

run "not run by CUPS" 1 "^usage: bidi-autoconfigure" -- 1 2
run "a print file" 0 "^DEBUG: bidi-autoconfigure: not a CUPS command file" \
  PPD="$ppd" DEVICE_URI="$down" -- 1 u t 1 "" "$scratch/job.ps"
run "another command" 0 '^DEBUG: bidi-autoconfigure: command "PrintSelfTestPage" is not AutoConfigure' \
  PPD="$ppd" DEVICE_URI="$down" -- 1 u t 1 "" "$scratch/other.cmd"
run "the command on standard input" 0 '^DEBUG: bidi-autoconfigure: command "PrintSelfTestPage"' \
  PPD="$ppd" DEVICE_URI="$down" -- 1 u t 1 "" <"$scratch/other.cmd"
run "a device URI that is not IPP" 0 '^ERROR: .*scheme "socket" is not ipp or ipps; default options left unchanged' \
  PPD="$ppd" DEVICE_URI="socket://127.0.0.1:9100" -- 1 u t 1 "" "$scratch/auto.cmd"
run "no PPD" 0 "^ERROR: .*the queue has no PPD" \
  DEVICE_URI="$down" -- 1 u t 1 "" "$scratch/auto.cmd"
run "a PPD that cannot be read" 0 "^ERROR: .*cannot read the queue's PPD" \
  PPD="$scratch/missing.ppd" DEVICE_URI="$down" -- 1 u t 1 "" "$scratch/auto.cmd"
run "a PPD naming a library of its own" 0 'is not an installed controller (ipp, sim); using ipp' \
  PPD="$scratch/evil.ppd" DEVICE_URI="socket://x" -- 1 u t 1 "" "$scratch/auto.cmd"
run "a printer that is down" 0 "^ERROR: Cannot ask the printer for its default options: cannot connect to the printer at $down; default options left unchanged" \
  PPD="$ppd" DEVICE_URI="$down?snmp=false" -- 1 u t 1 "" "$scratch/auto.cmd"
if grep -q '^PPD:' "$scratch/err"; then echo "FAIL: PPD lines for a down printer"; failures=$((failures + 1)); fi
# A device URI may carry a user name and password: messages show the printer without them.
run "a printer that is down, with credentials in its URI" 0 "cannot connect to the printer at $down;" \
  PPD="$ppd" DEVICE_URI="${down/:\/\//://alice:s3cret@}" -- 1 u t 1 "" "$scratch/auto.cmd"
if grep -q 's3cret' "$scratch/err"; then echo "FAIL: the password in a message"; failures=$((failures + 1)); fi

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
