#!/usr/bin/env bash
# Peers that flood the listener do not freeze its window: lines are handed on
# a bounded number at a time, and the close button is served in between.
set -euo pipefail
TEST_NAME=flood_close
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

qv_setup flood_close
qv_start "$QV_DIR"
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' || fail "no listening notice"

$NETIO line-ends "$QV_PORT" 20 1048576 >"$QV_DIR/flood.out" &
flood=$!
trap 'kill $flood 2>/dev/null || true; [[ -z "$QV_PID" ]] || kill "$QV_PID" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  (($(stat -c %s "$QV_LOG") > 20000)) && break
  sleep 0.1
done
(($(stat -c %s "$QV_LOG") > 20000)) || fail "the flood is not being logged"

wine_click "$QV_WINDOW" "${QV_CLOSE_BUTTON[@]}"
for _ in $(seq 100); do
  kill -0 "$QV_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$QV_PID" 2>/dev/null && fail "still running 10 s after the close button, under the flood"
wine_wait_exit "$QV_PID"
QV_PID=
[[ "$WINE_EXIT" == 0 ]] || fail "exit code $WINE_EXIT after closing"
echo PASS
