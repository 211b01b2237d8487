#!/usr/bin/env bash
# The control object outside a container: its safety options under the site
# lock, stream persistence through the accessors, class information, no
# property pages, the status bits.
# Set VORNAL_OCX and CONTROL_HOST_CLIENT.
set -euo pipefail
TEST_NAME=control_object
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"
: "${VORNAL_OCX:?}" "${CONTROL_HOST_CLIENT:?}"

run="$WINE_TEST_ROOT/runs/$TEST_NAME"
rm -rf "$run"
mkdir -p "$run"
cp "$VORNAL_OCX" "$run/VornalActiveX.ocx"
cp "$CONTROL_HOST_CLIENT" "$run/control_host_client.exe"
ocx=$(winepath -w "$run/VornalActiveX.ocx" 2>/dev/null)
trap 'timeout 60 wine regsvr32 /s /u "$ocx" >/dev/null 2>&1 || true' EXIT
timeout 60 wine regsvr32 /s "$ocx" || fail "regsvr32 exited $?"

out=$(cd "$run" && korean timeout 60 wine control_host_client.exe object 2>&1 | tr -d '\r') || true
echo "$out"
grep -qx "OBJECT CLIENT OK" <<<"$out" || fail "client checks"
echo PASS
