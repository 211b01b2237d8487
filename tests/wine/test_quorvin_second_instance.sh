#!/usr/bin/env bash
# A second start gives way: its message names the program, it ends with exit
# code 0 once the message is confirmed, writes nothing to the log, and the
# first instance keeps listening.
set -euo pipefail
TEST_NAME=second_instance
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

qv_setup second_instance
qv_start "$QV_DIR"
first_pid=$QV_PID
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' || fail "first instance log"

wine_start 60 "$QV_DIR/Quorvin.exe"
second_pid=$WINE_PID
trap 'kill "$first_pid" "$second_pid" 2>/dev/null || true' EXIT
wine_find_windows Information 30 >/dev/null || fail "no message from the second instance"
expected=$'이미 "Quorvin" 가 실행 중 입니다.\n\n기존 프로세스를 종료한 이후에 다시 실행하여 주십시요.'
[[ "$(box_text)" == "$expected" ]] || fail "message: $(box_text)"
wine_screenshot quorvin_second_instance
[[ $(visible_windows_titled Quorvin | wc -l) == 1 ]] || fail "the second instance opened a window"
dismiss_info_box
wine_wait_exit "$second_pid"
[[ "$WINE_EXIT" == 0 ]] || fail "second instance exit code $WINE_EXIT"

$NETIO send "$QV_PORT" 'still here\n'
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : still here' || fail "first instance stopped listening"
qv_close "$QV_WINDOW"
echo PASS
