#!/usr/bin/env bash
# Runs COMMAND... in a network namespace of its own whose DNS server never
# answers: /etc/resolv.conf (bind-mounted in a mount namespace of its own)
# names a server on the namespace's loopback that reads every query and
# replies to none. Names in /etc/hosts still resolve. COMMAND sees
# VORNAL_SILENT_DNS=1. Needs root; ends with 77 (skipped) where the
# namespaces are not allowed.
set -euo pipefail
if [[ $(id -u) != 0 ]] || ! unshare -n -m true 2>/dev/null; then
  echo "SKIP: needs root and new network and mount namespaces (unshare -n -m)"
  exit 77
fi
here=$(dirname "$(realpath "$0")")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'nameserver 127.0.0.1\n' >"$dir/resolv.conf"
SILENT_DNS_DIR=$dir SILENT_DNS_SERVER="$here/silent_dns.py" unshare -n -m bash -c '
  set -euo pipefail
  ip link set lo up
  mount --bind "$SILENT_DNS_DIR/resolv.conf" /etc/resolv.conf
  python3 "$SILENT_DNS_SERVER" >"$SILENT_DNS_DIR/server.out" 2>&1 &
  server=$!
  trap "kill $server" EXIT
  for _ in $(seq 50); do grep -q ready "$SILENT_DNS_DIR/server.out" && break; sleep 0.1; done
  grep -q ready "$SILENT_DNS_DIR/server.out" || { cat "$SILENT_DNS_DIR/server.out"; exit 1; }
  VORNAL_SILENT_DNS=1 "$@"
' silent_dns "$@"
