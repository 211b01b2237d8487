#!/usr/bin/env bash
# The day's log file, then the whole Log folder, deleted while the program
# runs: the next line makes them again, as start-up does, under the same name,
# and no line is lost.
set -euo pipefail
TEST_NAME=log_gone
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

qv_setup log_gone
qv_start_listening "$QV_DIR"

rm "$QV_LOG"
$NETIO send "$QV_PORT" 'file gone 1\nfile gone 2\n'
$NETIO wait-log "$QV_LOG" 10 'Recv : file gone 1' 'Recv : file gone 2' || fail "after the file went"

rm -r "$QV_DIR/Log"
$NETIO send "$QV_PORT" 'folder gone 1\nfolder gone 2\n'
$NETIO wait-log "$QV_LOG" 10 'Recv : folder gone 1' 'Recv : folder gone 2' || fail "after the folder went"

qv_close "$QV_WINDOW"
grep -q "Cannot write" "$WINE_TEST_ROOT/Quorvin.exe.out" && fail "told of an outage: $(cat "$WINE_TEST_ROOT/Quorvin.exe.out")"
echo PASS
