#!/usr/bin/env bash
# The control object outside a container: its safety options under the site
# lock, stream persistence through the accessors, class information, no
# property pages, the status bits.
set -euo pipefail
TEST_NAME=control_object
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"
source "$(dirname "$0")/control_lib.sh"

control_setup control_object
out=$(cd "$RUN" && korean timeout 60 wine control_host_client.exe object 2>&1 | tr -d '\r') || true
echo "$out"
grep -qx "OBJECT CLIENT OK" <<<"$out" || fail "client checks"
echo PASS
