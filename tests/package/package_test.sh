#!/usr/bin/env bash
# The Debian package end to end: builds it with scripts/package.sh, runs the tool from the
# package's files unpacked in a scratch folder (a relocated tree), installs it with apt-get,
# and then, from a scratch folder with a clean environment (no BIDI_* variables,
# PATH=/usr/bin:/bin, HOME the scratch folder):
#   - bidi query against the installed simulated controller and its demo description;
#   - bidi fetch-ppd and bidi query against an ippeveprinter on a free loopback port with
#     the installed IPP controller (DNS-SD started as the IPP controller's tests do);
#   - a C program compiled with `pkg-config --cflags --libs bidi-client` opens a session,
#     makes a request and closes it;
#   - the CUPS filter is installed and runs as CUPS's user lp;
#   - man finds bidi(1) and bidi-service(8), bash completes the tool's commands;
# then removes the package (apt-get remove), checks that every file it installed is gone,
# and purges it.
#
#   package_test.sh SOURCE_DIR WORK_DIR
#
# Installing needs root: without it the test skips (exit status 77). It also skips when a
# bidi package is installed already (it is not this test's to remove). Whatever happens,
# the package is purged and the processes the test started are stopped on the way out.
set -euo pipefail
src=$(cd "${1:?usage: package_test.sh SOURCE_DIR WORK_DIR}" && pwd)
work=${2:?usage: package_test.sh SOURCE_DIR WORK_DIR}

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: installing the package needs root; skipped"
  exit 77
fi
if dpkg-query -W -f='${Status}' bidi 2>/dev/null | grep -q "install ok installed"; then
  echo "package test: a bidi package is installed already; skipped"
  exit 77
fi

mkdir -p "$work"
work=$(cd "$work" && pwd -P)
rm -rf "$work/scratch" "$work/unpacked" "$work/out" "$work/ipp" "$work/dnssd"
mkdir -p "$work/scratch" "$work/ipp" "$work/out"
scratch="$work/scratch"

installed=false
printer_pid=""
# The relocated tool's RPC folder: a short path of its own, since a socket path is limited to
# 107 bytes and the work folder may lie deep in a checkout.
relocated_rpc=$(mktemp -d /tmp/bidi-package-rpc.XXXXXX)
dnssd_started=false

fail() {
  echo "package test: FAILED: $*" >&2
  exit 1
}

# The bidi-service processes started from program (an exact path, so only this test's):
# their process ids.
services_of() {
  local program=$1 dir pid argv0
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    argv0=""
    { IFS= read -r -d '' argv0 <"$dir/cmdline"; } 2>/dev/null || true
    [ "$argv0" = "$program" ] && echo "$pid"
  done
  return 0
}

stop_services() {
  local program=$1 pid i
  for pid in $(services_of "$program"); do
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  done
}

cleanup() {
  local status=$?
  set +e
  stop_services "$work/unpacked/usr/libexec/bidi/bidi-service"
  stop_services /usr/libexec/bidi/bidi-service
  if [ -n "$printer_pid" ]; then
    kill "$printer_pid" 2>/dev/null
    wait "$printer_pid" 2>/dev/null
  fi
  $dnssd_started && "$src/tests/controller/ipp/dnssd.sh" stop "$work/dnssd"
  rm -rf "$relocated_rpc"
  if $installed; then
    echo "package test: purging the package"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q bidi >/dev/null
  fi
  exit $status
}
trap cleanup EXIT

# A command from the scratch folder in a clean environment.
clean() {
  (cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch" "$@")
}

echo "== building the package"
"$src/scripts/package.sh" "$work/build" "$work/out"
debs=("$work"/out/bidi_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one bidi_*.deb, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "bidi_${version}_${arch}.deb" ] || fail "unexpected name $(basename "$deb")"
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends

# The demo description's keys as the simulated controller answers them (from the features
# request: the controller's features become keys of the model, keywords with their "*").
expect_demo_answer() {
  local answer=$1
  printf '%s\n' "$answer" | grep -q "^\*Duplex	DuplexNoTumble$" ||
    fail "no Duplex key in the simulated controller's answer: $answer"
}

echo "== the package's files unpacked elsewhere (a relocated tree)"
dpkg-deb -x "$deb" "$work/unpacked"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cp "$work/unpacked/usr/share/bidi/demo/demo.ppd" "$scratch/relocated.ppd"
answer=$(clean BIDI_RPC_DIR="$relocated_rpc" \
  LD_LIBRARY_PATH="$work/unpacked/usr/lib/$multiarch" \
  "$work/unpacked/usr/bin/bidi" query relocated.ppd 10.0.0.5 "Demo Printer" --request features) ||
  fail "the relocated tool's query failed"
expect_demo_answer "$answer"
grep -q "starting $work/unpacked/usr/libexec/bidi/bidi-service $work/unpacked/usr/lib/$multiarch/bidi/controllers/libbidi-sim.so" \
  "$relocated_rpc"/*.log || fail "the relocated tool did not start its own service"
stop_services "$work/unpacked/usr/libexec/bidi/bidi-service"

echo "== installing"
installed=true
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
dpkg -L bidi | sort >"$work/files"

echo "== bidi query, simulated controller, installed demo description"
[ "$(clean sh -c 'command -v bidi')" = /usr/bin/bidi ] || fail "bidi is not on PATH"
cp /usr/share/bidi/demo/demo.ppd "$scratch/demo.ppd"
answer=$(clean bidi query demo.ppd 10.0.0.5 "Demo Printer" --request features) ||
  fail "the installed tool's query failed"
expect_demo_answer "$answer"
all=$(clean bidi query demo.ppd 10.0.0.5 "Demo Printer") || fail "a query of everything failed"
echo "$all" | head -n 5
[ "$(echo "$all" | wc -l)" -gt 2 ] || fail "a query of everything gave: $all"
[ -n "$(services_of /usr/libexec/bidi/bidi-service)" ] || fail "no installed service runs"
clean bidi --help | grep -q "bidi query PPD ADDRESS PRINTER" || fail "bidi --help"
clean bidi query --help | grep -q -- "--request BITS" || fail "bidi query --help"

echo "== bidi fetch-ppd and query, IPP controller, ippeveprinter"
"$src/tests/controller/ipp/dnssd.sh" start "$work/dnssd" || fail "no DNS-SD daemon for ippeveprinter"
dnssd_started=true
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$work/ipp" \
  ippeveprinter -p "$port" -d "$work/ipp" "Bidi package test $$" >"$work/ipp/log" 2>&1 &
printer_pid=$!
for ((i = 0; i < 600; i++)); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  kill -0 "$printer_pid" 2>/dev/null || fail "ippeveprinter ended: $(cat "$work/ipp/log")"
  sleep 0.1
done
uri="ipp://localhost:$port/ipp/print"
clean bidi fetch-ppd "$uri" printer.ppd --library ipp || fail "bidi fetch-ppd from the IPP printer"
grep -q '^\*PPD-Adobe:' "$scratch/printer.ppd" || fail "the fetched description is no PPD"
answer=$(clean bidi query printer.ppd "$uri" "" --library ipp --request features,defaults) ||
  fail "bidi query of the IPP printer failed: $answer"
echo "$answer" | head -n 5
[ -n "$answer" ] || fail "the IPP printer's query gave no keys"
grep -q "libbidi-ipp.so" <(for pid in $(services_of /usr/libexec/bidi/bidi-service); do
  tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline"; echo; done) || fail "no installed service of the IPP controller"

echo "== a program built with pkg-config"
cat >"$scratch/client.c" <<'EOF'
#include <bidi/bidi_client.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  BiDiClientSession* session = BiDiClientOpenU8("sim", argv[1], "10.0.0.5", "Demo Printer");
  if (session == NULL) {
    fprintf(stderr, "open: %s\n", BiDiClientLastErrorText());
    return 1;
  }
  const int requested = BiDiClientRequest(session, BIDI_REQUEST_FEATURES);
  size_t size = 0;
  char* data = NULL;
  const int got = requested && BiDiClientGetDataU8(session, BIDI_REQUEST_FEATURES, &size, &data);
  if (got) {
    printf("%zu bytes of keys\n", size);
    BiDiClientFree(data);
  }
  BiDiClientClose(&session);
  return got && session == NULL ? 0 : 1;
}
EOF
clean sh -c 'cc -o client client.c $(pkg-config --cflags --libs bidi-client)'
clean ./client "$scratch/demo.ppd" || fail "the pkg-config program"
ldd "$scratch/client" | grep -q "libbidi-client.so.1 => /" || fail "the program's client library"

echo "== the CUPS filter"
grep -qx /usr/lib/cups/filter/bidi-autoconfigure "$work/files" || fail "dpkg -L lists no CUPS filter"
[ -x /usr/lib/cups/filter/bidi-autoconfigure ] || fail "the CUPS filter is not executable"
# As CUPS runs it: user lp, a command it does not answer; it ends the job, says so, and
# writes nothing to standard output.
# (The command comes on standard input, as for a job without a file.)
printf '#CUPS-COMMAND\nPrintSelfTestPage\n' >"$scratch/command"
filter_out=$(runuser -u lp -- env -i PATH=/usr/bin:/bin /usr/lib/cups/filter/bidi-autoconfigure \
  1 user title 1 "" <"$scratch/command" 2>"$scratch/filter.err") || fail "the CUPS filter failed"
[ -z "$filter_out" ] || fail "the CUPS filter wrote to standard output: $filter_out"
grep -q '^DEBUG: bidi-autoconfigure: command "PrintSelfTestPage" is not AutoConfigure' \
  "$scratch/filter.err" || fail "the CUPS filter said: $(cat "$scratch/filter.err")"
clean bidi cups apply --help | grep -q "bidi cups apply QUEUE" || fail "bidi cups apply --help"
# The cups commands run in a program of their own; the tool itself loads no libcups.
cups_said=$(clean bidi cups setup 'no queue!' 2>&1) && fail "bidi cups setup took a bad queue name"
echo "$cups_said" | grep -q "is not a CUPS queue name" || fail "bidi cups setup said: $cups_said"
if ldd /usr/bin/bidi | grep -q libcups; then fail "the bidi tool loads libcups"; fi

echo "== manual pages and completion"
grep -qx /usr/share/man/man1/bidi.1.gz "$work/files" || fail "dpkg -L lists no bidi(1)"
grep -qx /usr/share/man/man8/bidi-service.8.gz "$work/files" || fail "dpkg -L lists no bidi-service(8)"
# Minimal images may keep dpkg from unpacking manual pages (path-exclude in
# /etc/dpkg/dpkg.cfg.d): then the page is listed but absent, and man cannot find it.
if grep -rqs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  echo "dpkg excludes /usr/share/man here: the pages are in the package but not unpacked"
else
  [ "$(clean man -w bidi)" = /usr/share/man/man1/bidi.1.gz ] || fail "man -w bidi"
  [ "$(clean man -w 8 bidi-service)" = /usr/share/man/man8/bidi-service.8.gz ] ||
    fail "man -w 8 bidi-service"
fi
if [ -f /usr/share/bash-completion/bash_completion ]; then
  completed=$(clean bash -c 'source /usr/share/bash-completion/bash_completion
    source /usr/share/bash-completion/completions/bidi
    COMP_WORDS=(bidi q); COMP_CWORD=1; COMP_LINE="bidi q"; COMP_POINT=6
    _bidi; echo "${COMPREPLY[*]}"')
  [ "$completed" = query ] || fail "bash completion of \"bidi q\" gave \"$completed\""
fi

echo "== removing"
stop_services /usr/libexec/bidi/bidi-service
[ -z "$(services_of /usr/libexec/bidi/bidi-service)" ] || fail "a service survived"
installed=false
# Removal alone must leave nothing: the package has no configuration files to keep.
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q bidi >/dev/null
left=()
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A folder shared with other packages (/usr/bin, ...) stays.
  if [ -d "$path" ] && ! [ -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  left+=("$path")
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left after the removal: ${left[*]}"
# What dpkg keeps after a removal is its record of the package (for the purge); the purge
# ends that too.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q bidi >/dev/null
! dpkg-query -W -f='${Status}' bidi 2>/dev/null | grep -q -E "ok (installed|config-files)$" ||
  fail "dpkg still knows the package after the purge"
echo "package test: passed ($(wc -l <"$work/files") paths installed and removed)"
