#!/usr/bin/env bash
# The windows at the display's scale: at 96 and at 144 DPI (the prefix's
# LogPixels, as a user's 150% display setting), Quorvin's main window, its
# environment dialog, the control in a DPI-aware container and the control's
# Set Environment dialog take their design's sizes scaled from 96 DPI, and
# their controls sit where the scaled design puts them: the buttons are
# pressed there, the fields typed into there. Every action here goes through
# the keyboard where the design offers it. Screenshots of each window at
# each scale are kept as display_<dpi>_<window>.png.
set -euo pipefail
TEST_NAME=display_scale
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"
source "$(dirname "$0")/control_lib.sh"

DESKTOP='HKCU\Control Panel\Desktop'
set_dpi() { timeout 30 wine reg add "$DESKTOP" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
# Back to the 96 DPI that every other test assumes, however this one ends.
restore_dpi() {
  [[ -z "$QV_PID" ]] || kill "$QV_PID" 2>/dev/null || true
  control_cleanup
  set_dpi 96 || true
}

S() { echo $((($1 * DPI + 48) / 96)); }  # a length of the design at DPI, rounded as MulDiv does
expect_size() {
  local window=$1 width=$2 height=$3 what=$4 WIDTH HEIGHT X Y SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [[ "$WIDTH x $HEIGHT" == "$(S "$width") x $(S "$height")" ]] ||
    fail "$what at $DPI DPI: $WIDTH x $HEIGHT, expected $(S "$width") x $(S "$height")"
}
click() { wine_click "$1" "$(S "$2")" "$(S "$3")"; }

control_setup display_scale
trap restore_dpi EXIT
timeout 30 wine reg add 'HKCU\Software\Vornal\Env' /v PathLogFile /t REG_SZ /d "$(winepath -w "$RUN/Log")" /f \
  >/dev/null 2>&1 || fail "log folder setting"

for DPI in 96 144; do
  set_dpi "$DPI" || fail "LogPixels $DPI"

  # Quorvin: the main window, a line in the memo; the environment dialog
  # opened with Tab and Space (the memo has the focus first).
  qv_setup "display_$DPI"
  qv_start "$QV_DIR"
  $NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' || fail "start at $DPI DPI"
  $NETIO send "$QV_PORT" 'M3INSERT|12345|S1,S2 \xc8\xaf\xc0\xda\n'
  $NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : M3INSERT|12345|S1,S2 \xc8\xaf\xc0\xda' || fail "line"
  expect_size "$QV_WINDOW" 570 347 "the main window"
  sleep 0.5
  wine_screenshot "display_${DPI}_quorvin"
  wine_key "$QV_WINDOW" Tab space
  dialog=$(wine_find_windows 환경 10) || fail "Tab and Space on the environment button opened nothing"
  expect_size "$dialog" 415 304 "the environment dialog"
  sleep 0.5
  wine_screenshot "display_${DPI}_environment"
  click "$dialog" "${ENV_CLOSE_BUTTON[@]}"
  wine_wait_window_gone 환경 10 || fail "the Close button is not where the scaled design puts it"
  $NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : M3INSERT|12345|S1,S2 \xc8\xaf\xc0\xda' \
    'Port Listening!!!' || fail "no second listening notice"
  click "$QV_WINDOW" "${QV_CLOSE_BUTTON[@]}"
  wine_wait_exit "$QV_PID"
  QV_PID=
  [[ "$WINE_EXIT" == 0 ]] || fail "the Close button at $DPI DPI: exit code $WINE_EXIT"

  # The control in its container, clicked: it shows that it has the focus.
  rm -f "$RUN/done"
  wine_start 120 "$RUN/control_host_client.exe" window "$(winepath -w "$RUN/done")"
  control_host_ready
  read -r x y w h <<<"$CONTROL_RECT"
  [[ "$w x $h" == "$(S 373) x $(S 185)" ]] || fail "the control at $DPI DPI: $w x $h"
  xdotool mousemove --sync $((x + 10)) $((y + 10)) click 1
  sleep 0.5
  wine_screenshot "display_${DPI}_control"
  touch "$RUN/done"
  control_host_done >/dev/null
  grep -qx "WINDOW CLIENT OK" <<<"$HOST_TEXT" || fail "the host at $DPI DPI: $HOST_TEXT"

  # The Set Environment dialog: its fields filled and Save pressed from the
  # keyboard; nothing listens on the port, so the answer is -1.
  timeout 30 wine reg delete 'HKCU\Software\Vornal\Send' /f >/dev/null 2>&1 || true
  wine_start 120 "$RUN/control_host_client.exe" dialog
  dialog=$(wine_find_windows "Set Environment" 30) || fail "no Set Environment dialog"
  expect_size "$dialog" 241 149 "the Set Environment dialog"
  sleep 0.5
  wine_screenshot "display_${DPI}_set_environment"
  wine_type "$dialog" 127.0.0.1
  wine_key "$dialog" Tab
  wine_type "$dialog" "$($NETIO free-port)"
  wine_key "$dialog" Tab space
  wine_wait_window_gone "Set Environment" 10 || fail "Save from the keyboard did not close the dialog"
  control_host_done >/dev/null
  grep -qx "DIALOG OPEN $(S 241) x $(S 149)" <<<"$HOST_TEXT" || fail "the dialog's size: $HOST_TEXT"
  grep -qx "RESULT -1 0x00000000" <<<"$HOST_TEXT" || fail "the exchange: $HOST_TEXT"
  grep -qx "DIALOG CLIENT OK" <<<"$HOST_TEXT" || fail "the host's checks: $HOST_TEXT"
done
timeout 30 wine reg delete 'HKCU\Software\Vornal\Send' /f >/dev/null 2>&1 || true
echo PASS
