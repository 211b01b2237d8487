#!/usr/bin/env bash
# The control's form as a window in a container: drawn with its label, and the
# user's mouse and keys raising the form's events at the host's sink (mouse
# enter, activation, click, double click, key press, mouse leave, paint).
set -euo pipefail
TEST_NAME=control_form_window
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"
source "$(dirname "$0")/control_lib.sh"

control_setup control_form_window
WINE_PID=
wine_start 120 "$RUN/control_host_client.exe" window "$(winepath -w "$RUN/done")"
control_host_ready
read -r x y w h <<<"$CONTROL_RECT"
host=$(wine_find_windows "VornalActiveX host" 10) || fail "no host window"

# Into the form, away from the label; a click, a double click, a key; out again.
xdotool mousemove --sync $((x + 30)) $((y + 30))
sleep 0.5
xdotool click 1
sleep 0.5
xdotool click --repeat 2 --delay 80 1
sleep 0.5
wine_key "$host" a
sleep 0.5
xdotool mousemove --sync $((x + w + 100)) $((y + h + 100))
sleep 0.8
wine_screenshot control_form_window
touch "$RUN/done"

control_host_done
grep -qx "WINDOW CLIENT OK" <<<"$HOST_TEXT" || fail "client checks"
grep -qx "PAINTED" <<<"$HOST_TEXT" || fail "no OnPaint"
# Connecting raised OnCreate (203); then the user's actions, in their order:
# enter 208, activate 201, click 202 (the double click's first press and release
# is a click too, its second press a double click 204 and no click), key
# press 207, leave 209.
events=$(sed -n 's/^EVENTS //p' <<<"$HOST_TEXT")
[[ "$events" == "203 208 201 202 202 204 207 209" ]] || fail "events: $events"
echo PASS
