#!/usr/bin/env bash
# The end of the Windows session, and the Restart Manager closing the program
# for an installer that must replace its files (ENDSESSION_CLOSEAPP), each
# under a flood of 20 peers: the program agrees to WM_QUERYENDSESSION and,
# told by WM_ENDSESSION, logs every line already taken before it answers,
# since Windows may end it right after. It has registered for the Restart
# Manager to start it again, but not after a crash, a hang or a restart of the
# computer: Wine 8's RegisterApplicationRestart only traces what it is given
# (and its Restart Manager finds no program to close), so the test reads that
# trace and sends the Restart Manager's messages itself.
set -euo pipefail
TEST_NAME=end_session
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

# Sends the two messages as Windows does, for the reason $1 (none: the
# session ends; closeapp: the Restart Manager); the answer to the first goes
# to end_session.out.
end_session() {
  korean timeout 60 wine "$WINE_PROBE" endsession Quorvin ${1:+"$1"} >"$QV_DIR/end_session.out" 2>/dev/null &
  PROBE=$!
}

for reason in "" closeapp; do
  qv_setup "end_session${reason:+_$reason}"
  WINEDEBUG=-all,fixme+process qv_start "$QV_DIR"
  # No arguments; RESTART_NO_CRASH 1 | RESTART_NO_HANG 2 | RESTART_NO_REBOOT 8.
  grep -qF 'fixme:process:RegisterApplicationRestart ((null),11)' "$WINE_TEST_ROOT/Quorvin.exe.out" ||
    fail "not registered for restart as expected: $(grep -a RegisterApplicationRestart "$WINE_TEST_ROOT/Quorvin.exe.out")"
  $NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' || fail "no listening notice"
  qv_end_under_flood end_session "$reason"
  wait "$PROBE" || fail "the probe failed"
  [[ $(tr -d '\r' <"$QV_DIR/end_session.out") == "ends" ]] || fail "answered $(cat "$QV_DIR/end_session.out")"
done
echo PASS
