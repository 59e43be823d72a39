#!/usr/bin/env bash
# The Wine setup of test.sh and run.sh (scripts/wine-env.sh), run as they run it (set -e) with a fake
# wine and wineserver first on PATH and a prefix of each row's own: a step that does not take stops
# the command with a message naming it; a wine that fails once and then works ends with it made.
# Usage: check-wine-setup.sh <source folder>
set -uo pipefail
env_script=$1/scripts/wine-env.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/no-mkdir"

# FAKE_WINE: works, fails, fails-once (its first call fails) or silent (ends well, makes nothing).
# What it writes into the registry reaches user.reg when the fake wineserver is waited for.
cat >"$work/bin/wine" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_STATE/wine-calls"
case $FAKE_WINE in
  fails) echo "wine: could not start" >&2; exit 1 ;;
  fails-once) if (($(wc -l <"$FAKE_STATE/wine-calls") == 1)); then echo "wine: could not start" >&2; exit 1; fi ;;
  silent) exit 0 ;;
esac
echo "$*" >>"$FAKE_STATE/wine-ran"
case $1 in
  wineboot)
    users=$WINEPREFIX/drive_c/users
    mkdir -p "$WINEPREFIX/drive_c/windows/system32" "$users/tester/AppData" "$users/Public" "$FAKE_STATE/home"
    echo "WINE REGISTRY Version 2" >"$WINEPREFIX/system.reg"
    echo "WINE REGISTRY Version 2" >"$WINEPREFIX/user.reg"
    for f in tester/Desktop tester/Documents Public/Desktop; do ln -s "$FAKE_STATE/home" "$users/$f"; done
    ;;
  reg) printf '[Software\\\\Wine\\\\X11 Driver] 1\n"%s"="%s"\n' "$5" "$7" >>"$FAKE_STATE/unsaved.reg" ;;
  cmd) echo "$4" ;;
esac
EOF
cat >"$work/bin/wineserver" <<'EOF'
#!/usr/bin/env bash
if [[ $1 == -w && -f $FAKE_STATE/unsaved.reg ]]; then
  cat "$FAKE_STATE/unsaved.reg" >>"$WINEPREFIX/user.reg" && rm "$FAKE_STATE/unsaved.reg"
fi
EOF
# A mkdir that makes no folder of the prefix's users.
cat >"$work/no-mkdir/mkdir" <<EOF
#!/usr/bin/env bash
for a; do [[ \$a == */drive_c/users/* ]] && { echo "mkdir: cannot create directory '\$a'" >&2; exit 1; }; done
exec $(command -v mkdir) "\$@"
EOF
chmod +x "$work/bin/wine" "$work/bin/wineserver" "$work/no-mkdir/mkdir"

# What a row finds made.
prefix_made() {
  local users=$WINEPREFIX/drive_c/users
  [[ -s $WINEPREFIX/system.reg && -d $users/tester/Desktop && ! -L $users/tester/Desktop &&
    -d $users/tester/Documents && ! -L $users/tester/Documents && -L $users/Public/Desktop ]]
}
managed_n() { grep -A1 -F '[Software\\Wine\\X11 Driver]' "$WINEPREFIX/user.reg" | grep -qx '"Managed"="N"'; }
system_answered() { grep -qs '^cmd ' "$FAKE_STATE/wine-ran"; }

# why | fake wine | made before | call | stops (the message names it) or made (the row's check)
rows=(
  "wine fails every time: no prefix|fails||hv_wine_prefix|stops|the Wine prefix"
  "wine ends well and makes no prefix|silent||hv_wine_prefix|stops|the Wine prefix"
  "wine fails once: the prefix is made, with folders of its own|fails-once||hv_wine_prefix|made|prefix_made"
  "a user folder's link is not replaced|works|prefix no-mkdir|hv_wine_prefix|stops|the user folders"
  "wine fails every time: windows managed|fails|prefix|hv_wine_windows_managed N|stops|Managed=N"
  "wine ends well and sets no value|silent|prefix|hv_wine_windows_managed N|stops|Managed=N"
  "wine fails once: Managed=N is set|fails-once|prefix|hv_wine_windows_managed N|made|managed_n"
  "Managed=N under another key is not the setting|works|prefix other-key|hv_wine_windows_managed N|made|managed_n"
  "wine fails every time: no system processes|fails|prefix|hv_start_wineserver|stops|system processes"
  "wine fails once: the system processes answer|fails-once|prefix|hv_start_wineserver|made|system_answered"
)

failures=0
n=0
for row in "${rows[@]}"; do
  IFS='|' read -r why mode before call expect named <<<"$row"
  n=$((n + 1))
  export FAKE_STATE=$work/row$n/state WINEPREFIX=$work/row$n/prefix HV_WINEPREFIX=$work/row$n/prefix
  mkdir -p "$FAKE_STATE"
  path=$work/bin:$PATH
  for b in $before; do
    case $b in
      prefix) FAKE_WINE=works PATH=$path wine wineboot -i && rm "$FAKE_STATE"/wine-* ;;
      other-key) printf '[Software\\\\Wine\\\\Explorer] 1\n"Managed"="N"\n' >>"$WINEPREFIX/user.reg" ;;
      no-mkdir) path=$work/no-mkdir:$path ;;
    esac
  done
  if [[ " $before " == *" prefix "* && ! -s $WINEPREFIX/system.reg ]]; then
    echo "FAIL: $why: the row's prefix was not made"
    failures=$((failures + 1))
    continue
  fi
  FAKE_WINE=$mode PATH=$path bash -c 'set -euo pipefail; source "$1"; '"$call"'; echo "went on"' _ "$env_script" \
    >"$work/out" 2>"$work/err"
  status=$?
  fault=""
  if [[ $expect == stops ]]; then
    if ((status == 0)) || grep -q "went on" "$work/out"; then
      fault="went on (status $status)"
    elif ! grep -qF "$named" "$work/err"; then
      fault="stopped without naming \"$named\": $(tr '\n' ' ' <"$work/err")"
    fi
  elif ((status != 0)) || ! grep -q "went on" "$work/out"; then
    fault="stopped (status $status): $(tr '\n' ' ' <"$work/err")"
  elif ! $named; then
    fault="ended without $named"
  fi
  if [[ -n $fault ]]; then
    echo "FAIL: $why: $fault"
    failures=$((failures + 1))
  else
    echo "ok: $why"
  fi
done
exit $((failures > 0))
