#!/usr/bin/env bash
# Builds and runs the watchdog window's benchmark in the build's Wine prefix with a warm wineserver and a
# display of its own: scripts/window-bench.sh [seconds per start [runs]]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/wine-env.sh
cmake --preset default >/dev/null
cmake --build --preset default --target WindowBench -j3 >/dev/null
hv_wine_prefix
hv_wine_windows_managed N
trap 'hv_stop_wineserver; hv_stop_display' EXIT
hv_start_display
hv_start_wineserver
wine "$HV_BUILD/bin/WindowBench.exe" "$@"
