#!/usr/bin/env bash
# Peers that flood the listener do not freeze its window: lines are handed on
# a bounded number at a time, and the close button is served in between.
set -euo pipefail
TEST_NAME=flood_close
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

qv_setup flood_close
qv_start_listening "$QV_DIR"

$NETIO line-ends "$QV_PORT" 20 1048576 >"$QV_DIR/flood.out" &
flood=$!
trap 'kill $flood 2>/dev/null || true; [[ -z "$QV_PID" ]] || kill "$QV_PID" 2>/dev/null || true' EXIT
qv_wait_flood 20000 10

wine_click "$QV_WINDOW" "${QV_CLOSE_BUTTON[@]}"
qv_wait_end 10
[[ "$WINE_EXIT" == 0 ]] || fail "exit code $WINE_EXIT after closing"
echo PASS
