#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang in BUILD_DIR and runs each one for
# SECONDS (default 5) from its seed corpus in fuzz/corpus/<target>/, printing
# the executions run and how many a second (libFuzzer's average). Exits
# non-zero when a target finds a crash, a leak or a broken invariant; the
# input is kept in BUILD_DIR/fuzz-artifacts/.
#
#   fuzz/run.sh build-fuzz          # the short run of the test command
#   fuzz/run.sh build-fuzz 600      # a longer run, ten minutes a target
#
# New inputs go to BUILD_DIR/fuzz-corpus/<target>/, emptied at each run; the
# committed seeds are only read.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-5}
cxx=${VARNEL_FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found" >&2; exit 1; }

(cd "$root" && cmake --preset fuzz -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null)
ninja -C "$dir" fuzzers >/dev/null || { ninja -C "$dir" fuzzers; exit 1; }

# The targets write their files for every input: keep them in memory.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

status=0
total=0
mkdir -p "$dir/fuzz-artifacts"
while read -r target; do
  [ -n "$target" ] || continue
  work="$dir/fuzz-corpus/$target"
  rm -rf "$work" && mkdir -p "$work"
  seeds=()
  [ -d "$root/fuzz/corpus/$target" ] && seeds=("$root/fuzz/corpus/$target")
  log="$dir/fuzz-artifacts/$target.log"
  if "$dir/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -artifact_prefix="$dir/fuzz-artifacts/$target-" "$work" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    echo "fuzz $target: ${runs:-?} executions in ${seconds}s, ${rate:-?} a second, clean"
    total=$((total + ${runs:-0}))
  else
    echo "fuzz $target: FAILED, see $log" >&2
    grep -E 'invariant broken|ERROR:|SUMMARY:|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    status=1
  fi
done <"$dir/fuzz/targets.txt"
echo "fuzz: $total executions in all"
exit $status
