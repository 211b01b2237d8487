#!/usr/bin/env bash
# QvPort held by another program: the two-line information box comes before
# the main window, nothing but the listening notice is logged, and the program
# runs on without listening until it is closed.
set -euo pipefail
TEST_NAME=port_taken
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

qv_setup port_taken
qv_hold_port "$QV_PORT"

wine_start 120 "$QV_DIR/Quorvin.exe"
QV_PID=$WINE_PID
box=$(wine_find_windows Information 30) || fail "no port failure box"
[[ -z "$(visible_windows_titled Quorvin)" ]] || fail "the main window came before the box"
wine_screenshot quorvin_port_taken_box
[[ "$(box_text)" == $'TCP Port가 열리지 않았습니다.\n프로그램을 다시 시작하세요!!!' ]] ||
  fail "box text: $(box_text)"
wine_key "$box" Return
wine_wait_window_gone Information 10 || fail "the box stayed"

QV_WINDOW=$(wine_find_windows Quorvin 20) || fail "no main window after the box"
kill -0 "$QV_PID" || fail "the program ended"
$NETIO wait-log "$QV_LOG" 5 'Port Listening!!!' || fail "log"
qv_close "$QV_WINDOW"
echo PASS
