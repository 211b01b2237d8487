#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan on) and
# runs each one over its kept corpus, then fuzzes it for a while.
# Usage: tests/fuzz/run.sh [seconds per target, default 60] [target...]  (default: all)
#
# Every input in tests/fuzz/corpus/<target>/ runs first, so a crash once found
# and kept there is a regression case. New inputs the fuzzer finds go to
# build/fuzz/corpus/<target>/ (copy the useful ones into the kept corpus);
# a crashing input is written to build/fuzz/artifacts/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
targets=("$@")

build=build/fuzz
CXX=clang++ cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz_*; do targets+=("${program##*/fuzz_}"); done
fi
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "tests/fuzz/corpus/$target"
  echo "fuzz_$target: ${seconds}s"
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" "tests/fuzz/corpus/$target" \
    2>"$build/$target.log" || { tail -n 60 "$build/$target.log"; exit 1; }
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/$target.log" | tr '\n' ' '
  echo
done
