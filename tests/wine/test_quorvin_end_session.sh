#!/usr/bin/env bash
# The end of the Windows session under a flood of 20 peers: the program agrees
# to WM_QUERYENDSESSION and, told by WM_ENDSESSION, logs every line already
# taken before it answers, since Windows may end it right after.
set -euo pipefail
TEST_NAME=end_session
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

# Sends the two messages as Windows does at the end of a session; the answer
# to the first goes to end_session.out.
end_session() {
  korean timeout 60 wine "$WINE_PROBE" endsession Quorvin >"$QV_DIR/end_session.out" 2>/dev/null &
  PROBE=$!
}

qv_setup end_session
qv_start "$QV_DIR"
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' || fail "no listening notice"
qv_end_under_flood end_session
wait "$PROBE" || fail "the probe failed"
[[ $(tr -d '\r' <"$QV_DIR/end_session.out") == "ends" ]] || fail "answered $(cat "$QV_DIR/end_session.out")"
echo PASS
