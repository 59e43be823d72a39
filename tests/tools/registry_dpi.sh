#!/usr/bin/env bash
# The dpi a user sets for the system: the LogPixels values in the registry of the tests' Wine prefix.
# Wine reads them when a process starts (the user's value, else the machine's), so a process started
# after "run" set them starts at that dpi with no restart of the wineserver, while those running keep
# theirs. Every process started meanwhile gets it too: the test that runs with it runs alone.
#
# usage: registry_dpi.sh save FILE           records the values as they are (kept if FILE exists:
#                                            a run that was stopped left its own values behind)
#        registry_dpi.sh restore FILE        puts the recorded values back and removes FILE
#        registry_dpi.sh run FILE DPI CMD... sets both values to DPI, runs CMD, puts them back
set -uo pipefail

KEYS=('HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts')

# The value under a key as a decimal number, or "absent".
query() {
  local out
  out=$(wine reg query "$1" /v LogPixels 2>/dev/null | tr -d '\r' | awk '$1 == "LogPixels" { print $3 }')
  if [[ "$out" =~ ^0x[0-9a-fA-F]+$ ]]; then echo $((out)); else echo absent; fi
}

set_value() {
  if [[ "$2" == absent ]]; then
    wine reg delete "$1" /v LogPixels /f >/dev/null 2>&1 || true
  else
    wine reg add "$1" /v LogPixels /t REG_DWORD /d "$2" /f >/dev/null 2>&1
  fi
  local now
  now=$(query "$1")
  if [[ "$now" != "$2" ]]; then
    echo "LogPixels under $1 is $now, not $2" >&2
    return 1
  fi
}

restore() {
  local file=$1 i=0 value status=0
  [[ -f "$file" ]] || return 0
  while IFS= read -r value; do
    set_value "${KEYS[$i]}" "$value" || status=1
    i=$((i + 1))
  done <"$file"
  return $status
}

case "${1:-}" in
  save)
    [[ -f "$2" ]] && exit 0
    mkdir -p "$(dirname "$2")"
    for key in "${KEYS[@]}"; do query "$key"; done >"$2.new" && mv "$2.new" "$2"
    ;;
  restore)
    restore "$2" && rm -f "$2"
    ;;
  run)
    file=$2 dpi=$3
    shift 3
    if [[ ! -f "$file" ]]; then
      echo "no values recorded in $file: the registry would not be put back" >&2
      exit 1
    fi
    trap 'restore "$file"' EXIT
    for key in "${KEYS[@]}"; do set_value "$key" "$dpi" || exit 1; done
    "$@"
    status=$?
    trap - EXIT
    restore "$file" || status=1
    exit $status
    ;;
  *)
    echo "usage: $0 save FILE | restore FILE | run FILE DPI COMMAND..." >&2
    exit 2
    ;;
esac
