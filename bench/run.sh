#!/usr/bin/env bash
# The one command for the benchmarks: builds them natively, runs them all and
# prints one Markdown table (each figure with the reference measured in the
# same run, their ratio and the target), headed by the machine it ran on.
# Usage: bench/run.sh [--quick]      --quick: small counts, a smoke run
# Run it on an otherwise idle machine: the figures are ratios, but the
# listener and its senders share the cores.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh   # socat and the compilers come from Debian's packages
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target listener_bench exchange_bench >/dev/null

run=build/linux/bench-run
rm -rf "$run"
mkdir -p "$run"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
filesystem=$(df -T "$run" | awk 'NR == 2 { print $2 }')
echo "Machine: $cpu, $(nproc) cores, $memory RAM; $(uname -sr); $(g++ --version | head -n 1);" \
     "files on $filesystem; $(socat -V | sed -n 's/^socat version \([^ ]*\).*/socat \1/p'); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
build/linux/bench/listener_bench "$@" --dir "$run"
build/linux/bench/exchange_bench "$@" --no-header --dir "$run"
rm -rf "$run"
