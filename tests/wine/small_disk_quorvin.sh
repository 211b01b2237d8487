#!/usr/bin/env bash
# Run by tests/small_disk.sh: Quorvin.exe with its Log folder on a file system
# that fills up. The lines that do not fit wait, in order, and are written as
# soon as there is room, without a new line to push them; the user is told in
# the window and on standard error when it begins and when it ends. Full at
# the end: one last try, then the count not written and exit code 3. The
# administrator learns the same from the Application event log (read from
# Wine's trace of it by wine_events.py).
set -euo pipefail
TEST_NAME=small_disk
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"
: "${VORNAL_SMALL_DISK:?}"
export WINEDEBUG=-all,fixme+advapi,+eventlog

OUT=$WINE_TEST_ROOT/Quorvin.exe.out
fill() { dd if=/dev/zero of="$VORNAL_SMALL_DISK/filler" bs=1k count=1024 2>/dev/null || true; }
# Waits until the program's standard error holds a line matching $1 (its
# reason is in the ANSI code page: matched byte by byte).
wait_told() {
  for _ in $(seq 100); do
    LC_ALL=C grep -qE "$1" "$OUT" && return 0
    sleep 0.1
  done
  fail "not told /$1/: $(cat "$OUT")"
}
# The memo's text, through the clipboard.
memo() {
  wine_key "$QV_WINDOW" ctrl+a ctrl+c
  sleep 0.3
  clipboard | tr -d '\r'
}
# Sends lines "$1 0" to "$1 ($2-1)" on one connection and waits until the
# memo shows the last one: the program has taken them all.
send_lines() {
  $NETIO send "$QV_PORT" "$(for i in $(seq 0 $(($2 - 1))); do printf '%s %d\\n' "$1" "$i"; done)"
  for _ in $(seq 50); do
    memo | grep -qx "$1 $(($2 - 1))" && return 0
    sleep 0.2
  done
  fail "the memo does not show $1 $(($2 - 1))"
}

qv_setup small_disk
mkdir -p "$VORNAL_SMALL_DISK/Log"
ln -s "$VORNAL_SMALL_DISK/Log" "$QV_DIR/Log"
trap 'rm -rf "$VORNAL_SMALL_DISK/Log" "$VORNAL_SMALL_DISK/filler"; [[ -z "$QV_PID" ]] || kill "$QV_PID" 2>/dev/null || true' EXIT
qv_start_listening "$QV_DIR"

fill
send_lines "full disk" 100
wait_told "^Cannot write .*_Quorvin\.log: .*; 1 line waiting"
memo | grep -q "^Cannot write .*; 1 line waiting" || fail "the window does not say so"
logged=$(grep -c "Recv : full disk" "$QV_LOG" || true)
((logged < 100)) || fail "the disk was not full"

rm "$VORNAL_SMALL_DISK/filler"
wait_told "_Quorvin\.log written again: $((100 - logged)) lines? caught up, 0 lost"
expected=('Port Listening!!!')
for i in $(seq 0 99); do expected+=("Recv : full disk $i"); done
$NETIO wait-log "$QV_LOG" 10 "${expected[@]}" || fail "the lines are not all there, in order"
echo "full disk: 100 lines sent, $logged logged at once, $((100 - logged)) waited and were caught up"

# (More than the room left in the log's last block.)
fill
send_lines "at the end" 200
wine_click "$QV_WINDOW" "${QV_CLOSE_BUTTON[@]}"
wine_wait_exit "$QV_PID"
QV_PID=
[[ "$WINE_EXIT" == 3 ]] || fail "exit code $WINE_EXIT with lines not written"
written=$(grep -c "Recv : at the end" "$QV_LOG" || true)
wait_told "^Cannot write .*_Quorvin\.log: .*; $((200 - written)) lines? not written"
echo "full disk at the end: 200 lines sent, $written written, $((200 - written)) not written (exit code 3)"

# Each event with the count it reports last.
events=$(python3 "$(dirname "$0")/wine_events.py" "$OUT" | awk -F '\t' '{print $1, $2, $NF}') ||
  fail "the events' trace"
[[ "$events" == "information 0x40000001 $(winepath -w "$QV_LOG" 2>/dev/null)
information 0x40000003 $QV_PORT
error 0xc0000014 1
information 0x40000015 $((100 - logged))
error 0xc0000014 1
error 0xc0000017 $((200 - written))
information 0x40000002 3" ]] || fail "events: $events"
echo PASS
