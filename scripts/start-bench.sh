#!/usr/bin/env bash
# Builds and runs the start-up benchmark in the build's Wine prefix with a warm wineserver and a display of its
# own (QlBackup gets the demo's Thunderbird profile): scripts/start-bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/wine-env.sh
cmake --preset default >/dev/null
cmake --build --preset default --target StartBench hv_locale >/dev/null
hv_wine_prefix
hv_wine_windows_managed N
trap 'hv_stop_wineserver; hv_stop_display' EXIT
hv_start_display
hv_start_wineserver
bash scripts/seed-demo.sh
wine "$HV_BUILD/bin/StartBench.exe" "$@"
