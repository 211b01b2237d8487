#!/usr/bin/env bash
# The windows under a high-contrast colour scheme (white on black): the main
# window, its memo and buttons and the environment dialog draw with the
# system's colours, the dialog's cream labels too, which would otherwise carry
# white text. (Wine 8 cannot turn the high-contrast theme itself on:
# SPI_SETHIGHCONTRAST fails there; the scheme is set as the theme sets it.)
# Screenshots: high_contrast_quorvin.png, high_contrast_environment.png.
set -euo pipefail
TEST_NAME=system_colours
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

COLOURS='HKCU\Control Panel\Colors'
scheme=(ButtonFace "0 0 0" Window "0 0 0" WindowText "255 255 255" ButtonText "255 255 255" Hilight "26 235 255"
        HilightText "0 0 0")
saved=()
for ((i = 0; i < ${#scheme[@]}; i += 2)); do saved+=("${scheme[i]}" "$(wine_reg_value "$COLOURS" "${scheme[i]}")"); done
set_colours() {
  local pairs=("$@") i
  for ((i = 0; i < ${#pairs[@]}; i += 2)); do
    timeout 30 wine reg add "$COLOURS" /v "${pairs[i]}" /t REG_SZ /d "${pairs[i + 1]}" /f >/dev/null 2>&1 || return 1
  done
}
restore() {
  [[ -z "$QV_PID" ]] || kill "$QV_PID" 2>/dev/null || true
  set_colours "${saved[@]}" || true
}
trap restore EXIT
set_colours "${scheme[@]}" || fail "the colour scheme"

# The colour of pixel (x, y) of window $1's client area, as RRGGBB.
pixel() {
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "1x1+$((X + $2))+$((Y + $3))" -depth 8 txt:- | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p'
}
expect_pixel() {
  local got
  got=$(pixel "$1" "$2" "$3")
  [[ "$got" == "$4" ]] || fail "$5: $got, expected $4"
}

qv_setup system_colours
qv_start "$QV_DIR"
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' || fail "start"
$NETIO send "$QV_PORT" 'M3INSERT|12345|S1,S2\n'
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : M3INSERT|12345|S1,S2' || fail "line"
sleep 0.5
wine_screenshot high_contrast_quorvin
expect_pixel "$QV_WINDOW" 10 30 000000 "the button strip"
expect_pixel "$QV_WINDOW" 300 200 000000 "the memo"
wine_click "$QV_WINDOW" "${QV_ENV_BUTTON[@]}"
dialog=$(wine_find_windows 환경 10) || fail "no environment dialog"
sleep 0.5
wine_screenshot high_contrast_environment
expect_pixel "$dialog" 5 290 000000 "the dialog"
expect_pixel "$dialog" 31 59 000000 "a label"
wine_click "$dialog" "${ENV_CLOSE_BUTTON[@]}"
wine_wait_window_gone 환경 10 || fail "the dialog stayed"
qv_close "$QV_WINDOW"
echo PASS
