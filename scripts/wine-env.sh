# Sourced by test.sh and run.sh: the Wine prefix of the build and a display.
HV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HV_BUILD="$HV_ROOT/build"
export WINEPREFIX="${HV_WINEPREFIX:-$HV_BUILD/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# winemenubuilder would copy every shortcut a test makes into the desktop and menus of the host.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
HV_WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# A setup step the tests rely on: runs STEP ARGS... (its output into the file $HV_STEP_LOG) until
# CHECK ARGS... reads back that it took, three tries at most. When it never does: a message naming
# WHAT and what the last try said, and non-zero, on which test.sh and run.sh stop.
hv_setup_step() {
  local what=$1 step=$2 check=$3 try made=1
  shift 3
  HV_STEP_LOG=$(mktemp)
  for try in 1 2 3; do
    "$step" "$@" </dev/null >"$HV_STEP_LOG" 2>&1 || echo "(exit status $?)" >>"$HV_STEP_LOG"
    if "$check" "$@"; then
      made=0
      break
    fi
    if ((try < 3)); then sleep 1; fi
  done
  if ((made)); then
    {
      echo "wine-env.sh: $what was not made in $WINEPREFIX (3 tries); the last try said:"
      tail -n 5 "$HV_STEP_LOG"
    } >&2
  fi
  rm -f "$HV_STEP_LOG"
  return $made
}

# Creates the prefix without the Mono/Gecko installer dialogs. Wine links the user's documents,
# desktop and other folders to the home folder, which every prefix of this user shares: tests
# running at the same time in other prefixes would then write and delete the same files, and the
# tests would write into the home folder. They become folders of the prefix instead.
hv_wine_prefix() {
  if ! hv_prefix_made; then
    hv_setup_step "the Wine prefix" hv_boot_prefix hv_prefix_made || return
  fi
  local link links=()
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [[ -L "$link" && ! "$link" =~ /Public/ ]]; then links+=("$link"); fi
  done
  if ((${#links[@]})); then
    hv_setup_step "the user folders as folders of the prefix" hv_unlink_folders hv_folders_unlinked "${links[@]}" ||
      return
  fi
}
hv_boot_prefix() {
  mkdir -p "$WINEPREFIX"
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" wine wineboot -i
  "$HV_WINESERVER" -w
}
hv_prefix_made() {
  [[ -s "$WINEPREFIX/system.reg" && -s "$WINEPREFIX/user.reg" && -d "$WINEPREFIX/drive_c/windows/system32" ]] &&
    compgen -G "$WINEPREFIX/drive_c/users/*/AppData" >/dev/null
}
hv_unlink_folders() {
  local link
  for link; do
    if [[ -L "$link" ]]; then rm -f "$link"; fi
    mkdir -p "$link"
  done
}
hv_folders_unlinked() {
  local folder
  for folder; do
    if [[ -L "$folder" || ! -d "$folder" ]]; then return 1; fi
  done
}

# Y: a window manager frames the windows (a desktop); N: Wine draws the frames itself and does not
# wait ~2 s for a window manager whenever a window hides (Xvfb has none).
hv_wine_windows_managed() {
  if ! hv_windows_managed_is "$1"; then
    hv_setup_step "the registry value Managed=$1 (HKCU\\Software\\Wine\\X11 Driver)" \
      hv_set_windows_managed hv_windows_managed_is "$1" || return
  fi
}
hv_set_windows_managed() {
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "$1" /f
  "$HV_WINESERVER" -w
}
# Read from the registry file the wineserver writes when it ends.
hv_windows_managed_is() {
  [[ -f "$WINEPREFIX/user.reg" ]] && awk -v want="\"Managed\"=\"$1\"" '
    /^\[/ { inkey = tolower($0) ~ /^\[software\\\\wine\\\\x11 driver\]/; next }
    inkey && $0 == want { found = 1 }
    END { exit !found }' "$WINEPREFIX/user.reg"
}

# Starts an Xvfb of our own when no display is set, its screen WIDTHxHEIGHT (1280x1024 unless
# given); HV_XVFB_PID tells whom to stop.
HV_XVFB_PID=""
hv_start_display() {
  if [[ -n "${DISPLAY:-}" ]]; then return; fi
  local fifo
  fifo=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  HV_XVFB_PID=$!
  # A loaded machine may take seconds to start it.
  for _ in $(seq 1 600); do
    [[ -s "$fifo" ]] && break
    sleep 0.05
  done
  if [[ ! -s "$fifo" ]]; then
    rm -f "$fifo"
    echo "Xvfb did not start within 30 s" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$fifo")"
  rm -f "$fifo"
}

hv_stop_display() {
  if [[ -n "$HV_XVFB_PID" ]]; then
    kill "$HV_XVFB_PID" 2>/dev/null || true
    wait "$HV_XVFB_PID" 2>/dev/null || true
  fi
}

# One wineserver for the whole run: every process then starts in milliseconds. Wine's own system
# processes (services, explorer ...) are started here with no output attached: started by a test
# instead, they would inherit and hold open the pipes through which CTest reads that test.
hv_start_wineserver() {
  if ! "$HV_WINESERVER" -p </dev/null >/dev/null 2>&1; then
    echo "wine-env.sh: no wineserver started for $WINEPREFIX (one may run there already)" >&2
    return 1
  fi
  hv_setup_step "Wine's system processes" hv_start_system_processes hv_system_processes_answered
}
hv_start_system_processes() { wine cmd /c echo hv-wine-ready; }
hv_system_processes_answered() { grep -q hv-wine-ready "$HV_STEP_LOG"; }
hv_stop_wineserver() { "$HV_WINESERVER" -k 2>/dev/null || true; }
