#!/bin/sh
# Makes sure a DNS-SD daemon (Avahi on the system bus) runs for the IPP controller tests,
# and stops afterwards only what it started.
#
#   dnssd.sh start STATE_DIR   start the system bus and Avahi where none runs
#   dnssd.sh stop STATE_DIR    stop what "start" recorded in STATE_DIR
#
# Exit status 0 when a daemon runs after "start"; 77 when none runs and none can be
# started (not root, or the programs are missing), so that callers can skip.
set -u
command=${1:?usage: dnssd.sh start|stop STATE_DIR}
state=${2:?usage: dnssd.sh start|stop STATE_DIR}

bus_answers() {
  dbus-send --system --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1
}

wait_for() {  # wait_for COMMAND...: up to 20 s
  i=0
  while [ $i -lt 200 ]; do
    "$@" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

case "$command" in
start)
  mkdir -p "$state"
  avahi-daemon --check 2>/dev/null && exit 0
  if [ "$(id -u)" -ne 0 ] || ! command -v avahi-daemon >/dev/null || ! command -v dbus-daemon >/dev/null; then
    echo "dnssd.sh: no DNS-SD daemon runs and none can be started here" >&2
    exit 77
  fi
  if ! bus_answers; then
    mkdir -p /run/dbus
    rm -f /run/dbus/pid  # left by a bus that is gone
    dbus-daemon --system --fork --print-pid >"$state/dbus.pid" || exit 1
    wait_for bus_answers || exit 1
  fi
  avahi-daemon --no-drop-root --no-rlimits -D || exit 1
  touch "$state/avahi.started"
  wait_for avahi-daemon --check || exit 1
  ;;
stop)
  if [ -e "$state/avahi.started" ]; then
    avahi-daemon -k 2>/dev/null
    wait_for sh -c '! avahi-daemon --check 2>/dev/null'
    rm -f "$state/avahi.started"
  fi
  if [ -s "$state/dbus.pid" ]; then
    pid=$(cat "$state/dbus.pid")
    kill "$pid" 2>/dev/null
    wait_for sh -c "! kill -0 $pid 2>/dev/null"
    rm -f /run/dbus/pid "$state/dbus.pid"
  fi
  ;;
*)
  echo "usage: dnssd.sh start|stop STATE_DIR" >&2
  exit 2
  ;;
esac
exit 0
