#!/usr/bin/env bash
# The close button under a flood of 20 peers: every line already taken from
# the sockets reaches the log before the program ends, the unfinished lines
# of the connections too.
set -euo pipefail
TEST_NAME=close_drains
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

qv_setup close_drains
qv_start_listening "$QV_DIR"
# The click waits in the display's queue until the program goes on.
qv_end_under_flood wine_click "$QV_WINDOW" "${QV_CLOSE_BUTTON[@]}"
echo PASS
