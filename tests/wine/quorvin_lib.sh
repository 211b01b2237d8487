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

# qv_start, then waits for the listening notice in the log of the copy's day.
qv_start_listening() {
  qv_start "$1"
  $NETIO wait-log "$(qv_log "$1")" 10 'Port Listening!!!' || fail "no listening notice"
}

# Closes the main window with its close button and checks the exit code 0.
qv_close() {
  local window=$1
  wine_click "$window" "${QV_CLOSE_BUTTON[@]}"
  wine_wait_exit "$QV_PID"
  QV_PID=
  [[ "$WINE_EXIT" == 0 ]] || fail "exit code $WINE_EXIT after closing"
}

# The Windows program's own process: the child of the time limit around it.
qv_program_pid() {
  local pid
  for _ in $(seq 50); do
    pid=$(pgrep -P "$QV_PID" | head -n 1) && [[ -n $pid ]] && echo "$pid" && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for the log to grow beyond $1 bytes under a flood.
qv_wait_flood() {
  for _ in $(seq $(($2 * 10))); do
    (($(stat -c %s "$QV_LOG") > $1)) && return 0
    sleep 0.1
  done
  fail "the flood is not being logged"
}

# Waits up to $1 seconds for the program to end; its exit code goes to WINE_EXIT.
qv_wait_end() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$QV_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$QV_PID" 2>/dev/null && fail "still running $1 s after it was told to end"
  wine_wait_exit "$QV_PID"
  QV_PID=
}

# Stops process $1 (SIGSTOP) and waits until it is stopped indeed.
stop_process() {
  kill -STOP "$1"
  for _ in $(seq 100); do
    [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) == T ]] && return 0
    sleep 0.1
  done
  return 1
}

# Ends the running copy in QV_DIR under a flood of 20 peers and checks that
# what it had taken reaches the log first: the peers' lines, once each and in
# order, and a quiet peer's unfinished line. The program is stopped while its
# queue is full, what it has taken is counted from the socket queues, then
# "$@" is run to end it (it may only queue the request) and it goes on.
# Prints the figures and the time from going on to its end.
qv_end_under_flood() {
  $NETIO flood-numbered "$QV_PORT" 20 "$QV_DIR/flood" >"$QV_DIR/flood.out" &
  FLOOD=$!
  local pid start
  trap 'kill $FLOOD 2>/dev/null || true; [[ -z "$QV_PID" ]] || kill "$QV_PID" 2>/dev/null || true' EXIT
  qv_wait_flood 100000 20
  pid=$(qv_program_pid) || fail "no program process"
  stop_process "$pid" || fail "the program did not stop"
  kill -USR1 $FLOOD
  for _ in $(seq 100); do
    [[ -f "$QV_DIR/flood.taken" ]] && break
    sleep 0.1
  done
  [[ -f "$QV_DIR/flood.taken" ]] || fail "the flood did not measure"
  "$@"
  start=$(date +%s%N)
  kill -CONT "$pid"
  qv_wait_end 30
  echo "ended $((($(date +%s%N) - start) / 1000000)) ms after it went on"
  kill -TERM $FLOOD
  wait $FLOOD || true
  [[ "$WINE_EXIT" == 0 ]] || fail "exit code $WINE_EXIT"
  $NETIO check-streams "$QV_LOG" "$QV_DIR/flood.taken" || fail "lines taken were not logged"
}

# Holds port $1 with another program until the test ends.
qv_hold_port() {
  coproc HOLDER { exec $NETIO hold "$1"; }
  trap '[[ -z "$QV_PID" ]] || kill "$QV_PID" 2>/dev/null; kill "$HOLDER_PID" 2>/dev/null || true' EXIT
  local ready
  read -r ready <&"${HOLDER[0]}"
  [[ "$ready" == ready ]] || fail "could not hold the port"
}

# The clipboard's Unicode text, as it is (CR LF line ends).
clipboard() { korean timeout 20 wine "$WINE_PROBE" clipboard 2>/dev/null; }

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
