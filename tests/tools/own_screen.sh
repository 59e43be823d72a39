#!/usr/bin/env bash
# Runs a command on an Xvfb screen of its own of the given size, and afterwards puts the run's
# display back. Wine's system processes (the desktop among them) belong to the display they started
# on, so the prefix's wineserver and those processes are started anew on the new screen, and again on
# the old display when the command is done (where one ran before). Every Wine process of the prefix
# is ended on the way: the test that runs so runs alone (RUN_SERIAL).
#
# usage: own_screen.sh WIDTHxHEIGHT COMMAND...
set -uo pipefail
size=$1
shift
HV_WINEPREFIX=$WINEPREFIX
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"

stop_server() {
  hv_stop_wineserver
  "$HV_WINESERVER" -w 2>/dev/null || true
}

previous=${DISPLAY:-}
had_server=0
put_back() {
  stop_server
  hv_stop_display
  if [[ -n "$previous" && $had_server == 1 ]]; then
    export DISPLAY=$previous
    hv_start_wineserver || return
  fi
}
trap put_back EXIT

# "wineserver -k" succeeds only where a server ran.
"$HV_WINESERVER" -k 2>/dev/null && had_server=1
"$HV_WINESERVER" -w 2>/dev/null || true
unset DISPLAY
hv_start_display "$size" || exit 1
hv_start_wineserver || exit 1
"$@"
status=$?
trap - EXIT
put_back || status=1
exit $status
