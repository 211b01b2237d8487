#!/usr/bin/env bash
# The environment dialog: reception goes on while it is open; Save writes the
# seven keys of [Env] in order and keeps the file's other sections; closing it
# re-reads the settings and re-opens the port on the new number.
set -euo pipefail
TEST_NAME=env_dialog
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

qv_setup env_dialog
new_port=$($NETIO free-port)
# The profile service keeps a present key in its place and appends new ones,
# so the file starts with the first two keys in order.
qv_ini "$QV_DIR" "[Other]" "Kept=as written" "[Env]" "QvHost=127.0.0.1" "QvPort=$QV_PORT" "[Last]" "Also=kept"
qv_start "$QV_DIR"
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' || fail "start"

wine_click "$QV_WINDOW" "${QV_ENV_BUTTON[@]}"
dialog=$(wine_find_windows 환경 10) || fail "no environment dialog"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
[[ "$WIDTH x $HEIGHT" == "415 x 304" ]] || fail "dialog client area $WIDTH x $HEIGHT"
$NETIO send "$QV_PORT" 'while the dialog is open\n'
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : while the dialog is open' || fail "reception stopped"
sleep 0.5
wine_screenshot quorvin_env_dialog

# Replace the port field's text and save.
wine_click "$dialog" "${ENV_QVPORT_FIELD[@]}"
wine_key "$dialog" End shift+Home BackSpace
wine_type "$dialog" "$new_port"
wine_click "$dialog" "${ENV_SAVE_BUTTON[@]}"
expected=$(printf '%s\n' "[Other]" "Kept=as written" "[Env]" "QvHost=127.0.0.1" "QvPort=$new_port" \
  "TmHost=127.0.0.1" "TmPort=23720" "KsHost=127.0.0.1" "KsPort=23730" "MachCd=A" "[Last]" "Also=kept")
for _ in $(seq 50); do
  [[ "$($NETIO ini "$QV_DIR/Quorvin.ini")" == "$expected" ]] && break
  sleep 0.2
done
[[ "$($NETIO ini "$QV_DIR/Quorvin.ini")" == "$expected" ]] || fail "settings file: $($NETIO ini "$QV_DIR/Quorvin.ini")"
[[ -n "$(visible_windows_titled 환경)" ]] || fail "the dialog closed on Save"

wine_click "$dialog" "${ENV_CLOSE_BUTTON[@]}"
wine_wait_window_gone 환경 10 || fail "the dialog stayed"
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : while the dialog is open' 'Port Listening!!!' ||
  fail "no second listening notice"
$NETIO send "$new_port" 'on the new port\n'
$NETIO refused "$QV_PORT" || fail "the old port still listens"
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : while the dialog is open' 'Port Listening!!!' \
  'Recv : on the new port' || fail "nothing received on the new port"
qv_close "$QV_WINDOW"
echo PASS
