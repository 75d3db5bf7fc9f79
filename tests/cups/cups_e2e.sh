#!/bin/bash
# The printer's answers brought into CUPS queues, end to end: a cupsd of its own (scratch
# folder, loopback port, bidi-autoconfigure in a root-owned filter folder), an
# ippeveprinter whose answers differ from the queues' PPD (A4 and a duplex unit where the
# queues say Letter and none), then
#   - AutoConfigure as CUPS sends it (a command job) on a queue set up by `bidi cups setup`;
#   - `bidi cups apply` (after a --dry-run) on a second queue;
#   - a printer that is down: the job ends, the PPD stays as it was, the reason is said.
# Everything it starts it stops. Skips (77) when not root or cupsd, lp, lpadmin, ipptool,
# ippeveprinter or a DNS-SD daemon are missing.
#
#   cups_e2e.sh SOURCE_DIR BIDI_TOOL FILTER
set -u
src=${1:?usage: cups_e2e.sh SOURCE_DIR BIDI_TOOL FILTER}
bidi=${2:?}
filter=${3:?}

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (cupsd runs filters as user lp and checks their owner)"
for program in cupsd lp lpadmin lpstat ipptool ippeveprinter python3; do
  command -v "$program" >/dev/null 2>&1 || skip "$program is not installed (packages cups-daemon, cups-client, cups-ipp-utils)"
done
getent passwd lp >/dev/null || skip "there is no user lp"

scratch=$(mktemp -d /tmp/bidi-cups-XXXXXX)
chmod 755 "$scratch"
dnssd="$src/tests/controller/ipp/dnssd.sh"
cupsd_pid=""
printer_pid=""
failures=0

# The bidi services started for the tests (by the tool as root, by the filter as lp) are
# told by the RPC folders they were given, which lie in the scratch folder.
services() {
  local pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "BIDI_RPC_DIR=$scratch/rpc-[a-z]*"; then
      echo "$pid"
    fi
  done
}
stop_services() {
  local pids
  pids=$(services)
  [ -n "$pids" ] || return 0
  kill $pids 2>/dev/null
  for pid in $pids; do
    wait_for 20 sh -c "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null
  done
  return 0
}

cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  [ -n "$printer_pid" ] && kill "$printer_pid" 2>/dev/null && wait "$printer_pid" 2>/dev/null
  stop_services
  "$dnssd" stop "$scratch/dnssd" >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$(($1 * 10))
  shift
  local i=0
  while [ $i -lt $limit ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

"$dnssd" start "$scratch/dnssd"
case $? in
0) ;;
77) skip "no DNS-SD daemon runs and none can be started (ippeveprinter needs one)" ;;
*) echo "FAIL: cannot start the DNS-SD daemon"; exit 1 ;;
esac

# The printer: A4 by default, a duplex unit (sides-supported two-sided-*), long-edge by
# default.
printer_port=$(free_port)
mkdir -p "$scratch/printer"
HOME="$scratch/printer" ippeveprinter -v -p "$printer_port" -d "$scratch/printer" \
  -a "$src/tests/controller/ipp/changed.conf" "Bidi CUPS Test $$" \
  >"$scratch/printer.log" 2>&1 </dev/null &
printer_pid=$!
printer_uri="ipp://127.0.0.1:$printer_port/ipp/print"
if ! wait_for 60 ipptool -T 2 "$printer_uri" get-printer-attributes.test; then
  cat "$scratch/printer.log"
  echo "FAIL: ippeveprinter did not start"
  exit 1
fi

# The cupsd: its own folders; ServerBin links to the system's programs, with a filter
# folder of our own (root-owned, like everything CUPS runs).
cups_port=$(free_port)
root="$scratch/root"
mkdir -p "$root/ppd" "$scratch/spool/tmp" "$scratch/cache" "$scratch/state" "$scratch/log" \
  "$scratch/bin/filter"
for part in backend cgi-bin daemon driver monitor notifier; do
  [ -e "/usr/lib/cups/$part" ] && ln -s "/usr/lib/cups/$part" "$scratch/bin/$part"
done
if [ -d /usr/lib/cups/filter ]; then
  for f in /usr/lib/cups/filter/*; do [ -e "$f" ] && ln -s "$f" "$scratch/bin/filter/"; done
fi
install -o root -g root -m 755 "$filter" "$scratch/bin/filter/bidi-autoconfigure"
chmod 755 "$scratch/bin" "$scratch/bin/filter"
# The filter runs as lp: its RPC folder is one of the scratch folder's, so that the
# service it starts is found and stopped here. The services keep their usual idle limit:
# they serve the whole test and are stopped at its end.
install -d -o lp -g lp -m 700 "$scratch/rpc-lp"
install -d -m 700 "$scratch/rpc-root"
cat >"$root/cups-files.conf" <<EOF
ServerRoot $root
RequestRoot $scratch/spool
TempDir $scratch/spool/tmp
CacheDir $scratch/cache
StateDir $scratch/state
ServerBin $scratch/bin
DataDir /usr/share/cups
AccessLog $scratch/log/access_log
ErrorLog $scratch/log/error_log
PageLog $scratch/log/page_log
SystemGroup root
SetEnv BIDI_RPC_DIR $scratch/rpc-lp
SetEnv BIDI_IPP_TIMEOUT_MS 5000
EOF
cat >"$root/cupsd.conf" <<EOF
LogLevel debug
MaxLogSize 0
Listen 127.0.0.1:$cups_port
Listen $scratch/cups.sock
Browsing No
WebInterface No
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices Pause-Printer Resume-Printer Enable-Printer Disable-Printer Set-Printer-Attributes>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
if ! cupsd -t -c "$root/cupsd.conf" -s "$root/cups-files.conf" >"$scratch/cupsd-check.log" 2>&1; then
  cat "$scratch/cupsd-check.log"
  echo "FAIL: cupsd refuses the configuration"
  exit 1
fi
cupsd -f -c "$root/cupsd.conf" -s "$root/cups-files.conf" </dev/null >"$scratch/log/cupsd.out" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER="$scratch/cups.sock"
if ! wait_for 30 lpstat -r; then
  cat "$scratch/log/error_log" "$scratch/log/cupsd.out" 2>/dev/null | tail -30
  echo "FAIL: cupsd did not start"
  exit 1
fi

# The tool's own service (as root) keeps to the scratch folder too.
export BIDI_RPC_DIR="$scratch/rpc-root"
unset BIDI_IDLE_LIMIT_MS
unset BIDI_LIBRARY

# The queue PPD: the printer's own, fetched through the tool, then told Letter and no
# duplexer (as a queue made before the printer changed would say).
fetched="$scratch/fetched.ppd"
if ! "$bidi" fetch-ppd "$printer_uri" "$fetched" --library ipp; then
  echo "FAIL: bidi fetch-ppd"
  exit 1
fi
queue_ppd="$scratch/queue.ppd"
sed -e 's/^\*Default\(PageSize\|PageRegion\|ImageableArea\|PaperDimension\): .*/*Default\1: Letter/' \
  -e 's/^\*DefaultOptionDuplex: .*/*DefaultOptionDuplex: False/' \
  -e 's/^\*DefaultDuplex: .*/*DefaultDuplex: None/' "$fetched" >"$queue_ppd"
for line in '*DefaultPageSize: Letter' '*DefaultOptionDuplex: False' '*DefaultDuplex: None' \
    '*PageSize A4/' '*OptionDuplex True/'; do
  grep -q "^$(printf '%s' "$line" | sed 's/[*]/\\*/g')" "$queue_ppd" ||
    { echo "FAIL: the fetched PPD lacks $line"; exit 1; }
done

defaults_of() {  # defaults_of PPD: the defaults the test looks at, one line
  grep -E '^\*Default(PageSize|PageRegion|ImageableArea|PaperDimension|Duplex|OptionDuplex):' "$1" |
    tr -d '\r' | sort | tr '\n' ' '
}
wanted="*DefaultDuplex: DuplexNoTumble *DefaultImageableArea: A4 *DefaultOptionDuplex: True *DefaultPageRegion: A4 *DefaultPageSize: A4 *DefaultPaperDimension: A4 "
before="*DefaultDuplex: None *DefaultImageableArea: Letter *DefaultOptionDuplex: False *DefaultPageRegion: Letter *DefaultPageSize: Letter *DefaultPaperDimension: Letter "

# The state of job ID: its job-state number (3 pending ... 9 completed).
job_state() {
  ipptool -c -T 5 "ipp://127.0.0.1:$cups_port/jobs/$1" /dev/stdin <<'EOF' 2>/dev/null | tail -1
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri job-uri $uri
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-state
  DISPLAY job-state
}
EOF
}
job_finished() {  # 7 canceled, 8 aborted, 9 completed; 6 stopped ends the wait too
  case "$(job_state "$1")" in
  *completed* | *canceled* | *aborted* | *stopped* | 6 | 7 | 8 | 9) return 0 ;;
  esac
  return 1
}

# Sends AutoConfigure to QUEUE as CUPS does; prints the job id.
send_autoconfigure() {
  printf '#CUPS-COMMAND\nAutoConfigure\n' >"$scratch/autoconfigure.cmd"
  lp -d "$1" -o document-format=application/vnd.cups-command "$scratch/autoconfigure.cmd" |
    sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p'
}

# 1. AutoConfigure through CUPS.
check "queue Q1 created" lpadmin -p Q1 -E -v "$printer_uri?snmp=false" -P "$queue_ppd"
check "bidi cups setup Q1" "$bidi" cups setup Q1
check "Q1's PPD runs AutoConfigure through our filter" \
  grep -q '^\*cupsFilter2: "application/vnd.cups-command application/postscript 0 bidi-autoconfigure"' "$root/ppd/Q1.ppd"
check "Q1's PPD names the command" grep -q '^\*cupsCommands: .*AutoConfigure' "$root/ppd/Q1.ppd"
check "bidi cups setup Q1 again changes nothing" sh -c "'$bidi' cups setup Q1 | grep -q 'already set up'"
job=$(send_autoconfigure Q1)
[ -n "$job" ] || fail "lp gave no job id"
if ! wait_for 90 job_finished "$job"; then fail "the AutoConfigure job $job did not end"; fi
state=$(job_state "$job")
check "the AutoConfigure job completed (state: $state)" sh -c "case '$state' in *completed*|9) exit 0;; esac; exit 1"
# cupsd rewrites the PPD as the job ends.
wait_for 10 sh -c "[ \"\$(grep -c '^\*DefaultPageSize: A4' '$root/ppd/Q1.ppd')\" = 1 ]"
got=$(defaults_of "$root/ppd/Q1.ppd")
check "Q1's defaults now match the printer ($got)" [ "$got" = "$wanted" ]
check "the filter said what changed" grep -q 'bidi-autoconfigure: DefaultPageSize: Letter -> A4' "$scratch/log/error_log"
# The printer logs every request it gets (-v): the queries came, no job did.
check "the printer's log records requests" grep -q 'Get-Printer-Attributes' "$scratch/printer.log"
if grep -qE 'Print-Job|Create-Job|Send-Document' "$scratch/printer.log"; then
  fail "the printer received a print job"
else
  echo "ok: the printer received no print job"
fi

# 2. bidi cups apply on a second queue.
check "queue Q2 created" lpadmin -p Q2 -E -v "$printer_uri" -P "$queue_ppd"
"$bidi" cups apply Q2 --dry-run >"$scratch/dry.out" 2>"$scratch/dry.err"
check "apply --dry-run succeeds" [ $? -eq 0 ]
check "apply --dry-run prints the changes" grep -qx 'PageSize: Letter -> A4' "$scratch/dry.out"
check "apply --dry-run prints the installable option" grep -qx 'OptionDuplex: False -> True' "$scratch/dry.out"
check "apply --dry-run changes nothing" [ "$(defaults_of "$root/ppd/Q2.ppd")" = "$before" ]
"$bidi" cups apply Q2 >"$scratch/apply.out" 2>"$scratch/apply.err"
check "apply succeeds" [ $? -eq 0 ]
got=$(defaults_of "$root/ppd/Q2.ppd")
check "Q2's defaults now match the printer ($got)" [ "$got" = "$wanted" ]
"$bidi" cups apply Q2 >"$scratch/again.out" 2>&1
check "apply again finds nothing to change" grep -q 'already match' "$scratch/again.out"

# 3. A printer that is down.
down_uri="ipp://127.0.0.1:$(free_port)/ipp/print"
check "queue Q3 created" lpadmin -p Q3 -E -v "$down_uri" -P "$queue_ppd"
check "bidi cups setup Q3" "$bidi" cups setup Q3
cp "$root/ppd/Q3.ppd" "$scratch/q3-before.ppd"
job=$(send_autoconfigure Q3)
[ -n "$job" ] || fail "lp gave no job id for Q3"
if ! wait_for 90 job_finished "$job"; then fail "the AutoConfigure job $job of the down printer did not end"; fi
state=$(job_state "$job")
check "the down printer's job ended, not stopped (state: $state)" sh -c "case '$state' in *stopped*|6) exit 1;; esac; exit 0"
check "the down printer's PPD is unchanged" cmp -s "$root/ppd/Q3.ppd" "$scratch/q3-before.ppd"
check "the down printer's failure is said" grep -q "Cannot ask the printer for its default options: cannot connect to the printer at $down_uri" "$scratch/log/error_log"
"$bidi" cups apply Q3 >"$scratch/down.out" 2>"$scratch/down.err"
check "apply on the down printer fails" [ $? -eq 1 ]
check "apply on the down printer says why" grep -q "cannot connect to the printer at $down_uri; queue Q3 left unchanged" "$scratch/down.err"
check "apply on the down printer leaves the PPD" cmp -s "$root/ppd/Q3.ppd" "$scratch/q3-before.ppd"

if [ $failures -ne 0 ]; then
  echo "--- cupsd error_log (bidi lines, job ends) ---"
  grep -E 'bidi|PPD:|Job [0-9]+|filter' "$scratch/log/error_log" | tail -60
  for f in "$scratch"/*.err "$scratch"/*.out; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done
  for f in "$scratch"/rpc-*/*.log; do [ -e "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
