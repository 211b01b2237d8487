# The Wine harness, sourced by the Wine tests: one Wine prefix (Korean locale,
# a Korean font for "맑은 고딕") and one Xvfb display, both under the build
# tree, plus helpers to start programs, find and click their windows and keep
# screenshots.
#
# Set before sourcing: WINE_TEST_ROOT (a folder in the build tree) and, for
# anything with windows, WINE_TEST_DISPLAY (for example :91).

: "${WINE_TEST_ROOT:?}"
export WINEPREFIX="$WINE_TEST_ROOT/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[[ -z "${WINE_TEST_DISPLAY:-}" ]] || export DISPLAY="$WINE_TEST_DISPLAY"
WINE_ARTIFACTS="${WINE_ARTIFACTS:-$WINE_TEST_ROOT/../artifacts}"
XVFB_PID_FILE="$WINE_TEST_ROOT/xvfb.pid"

wine_log() { echo "[wine] $*" >&2; }

# Runs a Wine command in the Korean locale. LC_ALL as well as LANG: with LANG
# alone Wine keeps code page 1252.
korean() { env LC_ALL=ko_KR.UTF-8 LANG=ko_KR.UTF-8 "$@"; }

display_ready() { xdotool getdisplaygeometry >/dev/null 2>&1; }

# Starts Xvfb on WINE_TEST_DISPLAY unless it already runs.
start_display() {
  display_ready && return 0
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$WINE_TEST_ROOT/xvfb.log" 2>&1 &
  echo $! >"$XVFB_PID_FILE"
  for _ in $(seq 50); do
    display_ready && return 0
    sleep 0.1
  done
  wine_log "Xvfb did not start on $DISPLAY"
  return 1
}

# Creates the prefix once (its marker file says it is complete) and keeps the
# Wine server running between the tests' commands.
wine_setup() {
  # Screenshots are of this run only.
  rm -rf "$WINE_ARTIFACTS"
  mkdir -p "$WINE_TEST_ROOT" "$WINE_ARTIFACTS"
  start_display || return 1
  if [[ ! -f "$WINEPREFIX/.vornal-ready" ]]; then
    rm -rf "$WINEPREFIX"
    wine_log "creating the prefix $WINEPREFIX"
    korean timeout 120 wineboot -i >/dev/null 2>&1 || { wine_log "wineboot failed"; return 1; }
    timeout 60 wineserver -w
    local family
    family=$(fc-list : family | tr ',' '\n' | grep -x -m1 NanumGothic) || { wine_log "fonts-nanum missing"; return 1; }
    for name in "맑은 고딕" "Malgun Gothic"; do
      korean timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v "$name" /t REG_SZ /d "$family" /f >/dev/null 2>&1 || { wine_log "font substitute failed"; return 1; }
    done
    timeout 60 wineserver -w
    touch "$WINEPREFIX/.vornal-ready"
  fi
  # Already running (exit code 2) is fine.
  timeout 10 wineserver -p 600 2>/dev/null || true
}

# The data of a REG_SZ value (the default value when no name is given).
wine_reg_value() {
  local key=$1 name=${2:-}
  local args=(/ve)
  [[ -n $name ]] && args=(/v "$name")
  timeout 30 wine reg query "$key" "${args[@]}" 2>/dev/null | tr -d '\r' |
    sed -n 's/^    .*    REG_SZ    //p; s/^    .*    REG_SZ$//p'
}

wine_teardown() {
  timeout 30 wineserver -k 2>/dev/null || true
  if [[ -f "$XVFB_PID_FILE" ]]; then
    kill "$(cat "$XVFB_PID_FILE")" 2>/dev/null || true
    rm -f "$XVFB_PID_FILE"
  fi
}

# Starts a Windows program in the background under a time limit; its pid (of
# the timeout wrapper) goes to WINE_PID. Output goes to $WINE_TEST_ROOT/<name>.out.
wine_start() {
  local limit=$1 exe=$2
  shift 2
  # A simple command, so that $! is the timeout process itself.
  env LC_ALL=ko_KR.UTF-8 LANG=ko_KR.UTF-8 timeout "$limit" wine "$exe" "$@" \
    >"$WINE_TEST_ROOT/$(basename "$exe").out" 2>&1 &
  WINE_PID=$!
}

# Waits for a process started by wine_start; its exit code goes to WINE_EXIT.
# Call it in the starting shell itself, not in $(...).
wine_wait_exit() {
  WINE_EXIT=0
  wait "$1" || WINE_EXIT=$?
}

# The ids of the visible windows titled exactly $1. Titles are compared as
# _NET_WM_NAME (UTF-8): Wine sets the older WM_NAME that `xdotool search` reads
# to "??" for Korean titles.
visible_windows_titled() {
  local title=$1 id
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    [[ "$(xdotool getwindowname "$id" 2>/dev/null)" == "$title" ]] && echo "$id"
  done
}

# Prints the ids of visible windows titled $1, waiting up to $2 seconds for one.
wine_find_windows() {
  local title=$1 limit=${2:-20} ids
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    ids=$(visible_windows_titled "$title")
    if [[ -n "$ids" ]]; then
      echo "$ids"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# Waits until no visible window titled $1 is left (up to $2 seconds).
wine_wait_window_gone() {
  local title=$1 limit=${2:-20}
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    [[ -z "$(visible_windows_titled "$title")" ]] && return 0
    sleep 0.2
  done
  return 1
}

# Clicks at client coordinates ($2, $3) of window $1. Without a window manager
# an X window is exactly the client area.
wine_click() {
  local window=$1 x=$2 y=$3 X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --sync $((X + x)) $((Y + y)) click 1
}

# Sends a key (xdotool's names: Return, Tab, ctrl+a) to window $1 after focusing it.
wine_key() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
}

# Types text into the focused control of window $1.
wine_type() {
  local window=$1 text=$2
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool type --delay 20 "$text"
}

# Keeps a picture of the whole screen as $WINE_ARTIFACTS/$1.png.
wine_screenshot() {
  import -window root "$WINE_ARTIFACTS/$1.png"
}
