#!/usr/bin/env bash
# The DLLs the suite delay-loads are not in a released program's import table, where the loader would
# load them before the program starts. Each program's table must be readable (it lists KERNEL32.dll).
# Usage: check-delay-imports.sh <objdump> "<delay-loaded libraries>" <program>...
set -uo pipefail
objdump=$1
delayed=$2
shift 2
failures=0
for exe in "$@"; do
  imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
  if ! grep -qx "kernel32.dll" <<<"$imports"; then
    echo "FAIL: no import table read from $exe"
    failures=$((failures + 1))
    continue
  fi
  found=()
  for lib in $delayed; do
    if grep -qx "${lib,,}.dll" <<<"$imports"; then found+=("$lib.dll"); fi
  done
  if ((${#found[@]})); then
    echo "FAIL: $(basename "$exe") imports ${found[*]} at start"
    failures=$((failures + 1))
  else
    echo "ok: $(basename "$exe")"
  fi
done
exit $((failures > 0))
