#!/usr/bin/env bash
# The memo: a long line wraps at the window's width; text is selected with
# Shift and the arrow keys, Ctrl+A or the mouse, and Ctrl+C or the context
# menu's Copy puts it on the clipboard as Unicode text. A peer that floods the
# listener leaves the memo within its memory budget, the oldest lines gone and
# the log complete.
set -euo pipefail
TEST_NAME=memo
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

expect_clipboard() {
  local expected=$1 what=$2 got
  for _ in $(seq 25); do
    got=$(clipboard) && [[ "$got" == "$expected" ]] && return 0
    sleep 0.2
  done
  fail "$what: the clipboard holds '${got:0:200}'"
}
# A point in the memo's client area, as client coordinates of the window: the
# memo lies below the 65-pixel button strip, inside its 2-pixel edge.
memo_point() { echo $((X + 2 + $1)) $((Y + 67 + $2)); }

qv_setup memo
qv_start_listening "$QV_DIR"

long=$(for i in $(seq -w 1 60); do printf 'word%s ' "$i"; done)
long=${long% }
# 환자 in cp949, the ANSI code page of the prefix.
$NETIO send "$QV_PORT" "first line\\n$long\\nM3INSERT|12345|S1,S2\\n\\xc8\\xaf\\xc0\\xda last\\n"
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : first line' "Recv : $long" 'Recv : M3INSERT|12345|S1,S2' \
  'Recv : \xc8\xaf\xc0\xda last' || fail "log"
sleep 0.5
wine_screenshot quorvin_memo_wrapped

# Shift and the arrow keys; the memo has the focus when the window opens.
wine_key "$QV_WINDOW" ctrl+Home shift+Right shift+Right shift+Right shift+Right shift+Right ctrl+c
expect_clipboard "first" "Shift+Right"
wine_key "$QV_WINDOW" shift+End ctrl+c
expect_clipboard "first line" "Shift+End"

# The long line's first row ends at a blank before the window's edge.
wine_key "$QV_WINDOW" Down Home shift+End ctrl+c
row=$(clipboard)
[[ ${#row} -gt 20 && ${#row} -lt ${#long} && "$long" == "$row"* && "${long:${#row}:1}" == " " ]] ||
  fail "the long line did not wrap at a blank: first row '$row'"
wine_key "$QV_WINDOW" shift+Down ctrl+c
two_rows=$(clipboard)
[[ ${#two_rows} -gt ${#row} && "$long" == "$two_rows"* ]] || fail "Shift+Down: '$two_rows'"

wine_key "$QV_WINDOW" ctrl+a ctrl+c
expect_clipboard $'first line\r\n'"$long"$'\r\nM3INSERT|12345|S1,S2\r\n환자 last' "Ctrl+A"

# The mouse: a drag over the first row selects it; the context menu copies it.
eval "$(xdotool getwindowgeometry --shell "$QV_WINDOW")"
read -r x0 y0 < <(memo_point 1 5)
read -r x1 y1 < <(memo_point 500 5)
xdotool mousemove --sync "$x0" "$y0" mousedown 1 mousemove --sync $(((x0 + x1) / 2)) "$y1" \
  mousemove --sync "$x1" "$y1" mouseup 1
sleep 0.3
wine_screenshot quorvin_memo_selection
read -r x y < <(memo_point 30 5)
xdotool mousemove --sync "$x" "$y" click 3
sleep 0.5
wine_screenshot quorvin_memo_context_menu
xdotool key c
expect_clipboard "first line" "the context menu's Copy"

# A flood of 40,000 lines of 2,000 bytes (160 MB of text in the memo's
# UTF-16) against a budget of 32 MiB.
pid=$(pgrep -P "$QV_PID" | head -n 1)
[[ -n $pid ]] || fail "no Quorvin.exe process under $QV_PID"
rss() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$pid/status"; }
before=$(rss VmRSS)
$NETIO flood "$QV_PORT" 40000 2000
for _ in $(seq 300); do
  tail -c 4000 "$QV_LOG" | grep -q 'Recv : flood 39999 ' && break
  sleep 0.2
done
tail -c 4000 "$QV_LOG" | grep -q 'Recv : flood 39999 ' || fail "the flood did not reach the log"
logged=$(grep -c 'Recv : flood ' "$QV_LOG")
[[ $logged == 40000 ]] || fail "$logged flood lines logged"
growth=$((($(rss VmHWM) - before) / 1024))
echo "memory: $((before / 1024)) MiB before the flood, peak $growth MiB above it"
((growth < 48)) || fail "memory grew by $growth MiB"

# The oldest lines have gone; the newest is there.
wine_key "$QV_WINDOW" ctrl+Home shift+Right shift+Right shift+Right shift+Right shift+Right ctrl+c
expect_clipboard "flood" "the oldest line held"
wine_key "$QV_WINDOW" ctrl+End shift+Home ctrl+c
[[ "$(clipboard)" == *x ]] || fail "the newest row"
wine_screenshot quorvin_memo_after_flood

qv_close "$QV_WINDOW"
echo PASS
