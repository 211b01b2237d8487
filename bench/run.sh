#!/usr/bin/env bash
# The one command for the benchmarks: builds them, runs them all and prints one
# Markdown table (each figure with the reference measured in the same run,
# their ratio and the target), headed by the machine it ran on.
#
# Usage: bench/run.sh [--quick] [--no-wine]
#   --quick    small counts: a smoke run
#   --no-wine  leave out the Windows build of the listener under Wine
#
# The native listener is measured first, against the whole-task floor
# (floor_receiver); then Quorvin.exe, cross-built, runs under Wine (in the
# tests' Wine harness: the build tree's prefix and an Xvfb display of its own)
# with the same load generator, against floor_receiver.exe under the same
# Wine, and Quorvin's memo against the system's edit controls (memo_bench.exe)
# under the same Wine. Run it on an otherwise idle machine: the figures are ratios, but the
# listener and its senders share the cores.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=()
wine=yes
for arg in "$@"; do
  case $arg in
    --quick) quick=(--quick) ;;
    --no-wine) wine=no ;;
    *) echo "usage: bench/run.sh [--quick] [--no-wine]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh   # socat, wine and the compilers, from Debian's packages
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target listener_bench exchange_bench >/dev/null

run=build/linux/bench-run
rm -rf "$run"
mkdir -p "$run"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
filesystem=$(df -T "$run" | awk 'NR == 2 { print $2 }')
echo "Machine: $cpu, $(nproc) cores, $memory RAM; $(uname -sr); $(g++ --version | head -n 1);" \
     "files on $filesystem; $(socat -V | sed -n 's/^socat version \([^ ]*\).*/socat \1/p');" \
     "$(wine --version); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
build/linux/bench/listener_bench "${quick[@]}" --dir "$run"
build/linux/bench/exchange_bench "${quick[@]}" --no-header --dir "$run"

if [ "$wine" = yes ]; then
  cmake --preset windows >/dev/null
  if ! cmake --build --preset windows -j"$(nproc)" --target Quorvin floor_receiver memo_bench >/dev/null 2>&1; then
    echo "(Quorvin.exe or floor_receiver.exe did not build: no figures under Wine)"
    exit 0
  fi
  WINE_TEST_ROOT=$PWD/build/windows/wine
  source tests/wine/wine_env.sh
  trap wine_teardown EXIT
  wine_ready >/dev/null
  build/linux/bench/listener_bench "${quick[@]}" --no-header --wine --dir "$run" \
    --quorvin build/windows/listener/Quorvin.exe --floor build/windows/bench/floor_receiver.exe
  korean wine build/windows/bench/memo_bench.exe "${quick[@]}" 2>/dev/null | tr -d '\r'
fi
rm -rf "$run"
