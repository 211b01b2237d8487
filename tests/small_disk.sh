#!/usr/bin/env bash
# Runs COMMAND... with VORNAL_SMALL_DISK naming a folder on a file system of
# its own of 64 KiB (a tmpfs), where writing runs out of room as on a full
# disk. It is mounted where every process sees it, Wine's server included
# (which opens files for the Windows programs), and unmounted at the end.
# Needs root; ends with 77 (skipped) where mounting is not allowed.
set -euo pipefail
dir=$(mktemp -d)
if [[ $(id -u) != 0 ]] || ! mount -t tmpfs -o size=64k,mode=0700 vornal-small-disk "$dir" 2>/dev/null; then
  rmdir "$dir"
  echo "SKIP: needs root to mount a small file system"
  exit 77
fi
trap 'umount "$dir"; rmdir "$dir"' EXIT
VORNAL_SMALL_DISK=$dir "$@"
