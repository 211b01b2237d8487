# What the Quorvin tests share, sourced after wine_env.sh. Set QUORVIN_EXE.
: "${QUORVIN_EXE:?}" "${WINE_PROBE:?}"
NETIO="python3 $(dirname "${BASH_SOURCE[0]}")/netio.py"

# Client coordinates of the buttons (the window's layout at its design size).
QV_ENV_BUTTON=(436 30)
QV_CLOSE_BUTTON=(518 30)
ENV_SAVE_BUTTON=(275 269)
ENV_CLOSE_BUTTON=(357 269)
ENV_QVPORT_FIELD=(120 85)

fail() {
  echo "FAIL: $*" >&2
  wine_screenshot "failure_${TEST_NAME:-test}" || true
  exit 1
}

# A fresh folder with its own copy of the program, so that its INI file and
# log folder belong to this test. Prints the folder.
qv_folder() {
  local dir="$WINE_TEST_ROOT/runs/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$QUORVIN_EXE" "$dir/Quorvin.exe"
  echo "$dir"
}

qv_log() { echo "$1/Log/$(date +%Y%m%d)_Quorvin.log"; }

# A fresh folder for test $1 with a free port in its settings: sets QV_DIR,
# QV_PORT and QV_LOG.
qv_setup() {
  QV_DIR=$(qv_folder "$1")
  QV_PORT=$($NETIO free-port)
  QV_LOG=$(qv_log "$QV_DIR")
  qv_ini "$QV_DIR" "[Env]" "QvPort=$QV_PORT"
}

# Writes the settings file with CR LF line ends: qv_ini DIR LINE...
qv_ini() {
  local dir=$1
  shift
  printf '%s\r\n' "$@" >"$dir/Quorvin.ini"
}

# Starts the copy in DIR (its pid in QV_PID) and waits for its main window
# (its id in QV_WINDOW).
qv_start() {
  wine_start 120 "$1/Quorvin.exe"
  QV_PID=$WINE_PID
  QV_WINDOW=$(wine_find_windows Quorvin 30) || fail "no main window"
}

# Closes the main window with its close button and checks the exit code 0.
qv_close() {
  local window=$1
  wine_click "$window" "${QV_CLOSE_BUTTON[@]}"
  wine_wait_exit "$QV_PID"
  QV_PID=
  [[ "$WINE_EXIT" == 0 ]] || fail "exit code $WINE_EXIT after closing"
}

# The text of the message box titled "Information", line ends as LF.
box_text() {
  korean timeout 20 wine "$WINE_PROBE" message Information 2>/dev/null | tr -d '\r'
}

# Dismisses the one message box titled "Information" with Return.
dismiss_info_box() {
  local box
  box=$(wine_find_windows Information 20) || fail "no Information box"
  wine_key "$box" Return
  wine_wait_window_gone Information 10 || fail "the Information box stayed"
}

QV_PID=
trap '[[ -z "$QV_PID" ]] || kill "$QV_PID" 2>/dev/null || true' EXIT
