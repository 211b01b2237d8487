#!/usr/bin/env bash
# What Quorvin.exe reports to the Application event log, read back from Wine's
# trace of ReportEventW (Wine 8 keeps no event log: wine_events.py): a run
# from start to end, then a run whose port is taken. Each event's description
# as an event viewer shows it comes from the message table in Quorvin.exe.
set -euo pipefail
TEST_NAME=events
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"
export WINEDEBUG=-all,fixme+advapi,+eventlog
OUT=$WINE_TEST_ROOT/Quorvin.exe.out
events() { python3 "$(dirname "$0")/wine_events.py" "$OUT" || fail "trace: $(cat "$OUT")"; }
# The description of event $1 with strings $2...
describe() { korean timeout 20 wine "$WINE_PROBE" describe "$(winepath -w "$QV_DIR/Quorvin.exe")" "$@" 2>/dev/null; }
expect_events() {
  local got
  got=$(events)
  [[ "$got" == "$1" ]] || fail "events:"$'\n'"$got"$'\n'"expected:"$'\n'"$1"
}

qv_setup events
exe=$(winepath -w "$QV_DIR/Quorvin.exe" 2>/dev/null)
log=$(winepath -w "$QV_LOG" 2>/dev/null)
qv_start_listening "$QV_DIR"
qv_close "$QV_WINDOW"
version=$(events | sed -n 1p | cut -f3)
[[ "$version" =~ ^[0-9]+(\.[0-9]+){3}$ ]] || fail "version: $version"
expect_events "information	0x40000001	$version	$exe	$log
information	0x40000003	$QV_PORT
information	0x40000002	0"
[[ "$(describe 0x40000003 "$QV_PORT")" == "Quorvin listens on TCP port $QV_PORT." ]] ||
  fail "description: $(describe 0x40000003 "$QV_PORT")"

# The port held by another program: an error event before the box, which
# waits for a click.
qv_hold_port "$QV_PORT"
wine_start 120 "$QV_DIR/Quorvin.exe"
QV_PID=$WINE_PID
wine_find_windows Information 30 >/dev/null || fail "no port failure box"
got=$(events | sed -n 2p)
IFS=$'\t' read -r level id port reason ini <<<"$got"
[[ "$level $id $port" == "error 0xc000000a $QV_PORT" && -n "$reason" && "$ini" == "$(winepath -w "$QV_DIR/Quorvin.ini" 2>/dev/null)" ]] ||
  fail "port event: $got"
description=$(describe 0xC000000A "$port" "$reason" "$ini")
[[ "$description" == "Quorvin could not open TCP port $QV_PORT: $reason. It receives no lines until it is started again or its port is changed (QvPort in $ini)." ]] ||
  fail "description: $description"
dismiss_info_box
qv_close "$(wine_find_windows Quorvin 20)"
echo "events: $(events | cut -f1,2 | tr '\t\n' ' ')"
echo PASS
