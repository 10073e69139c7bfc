#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark a few times on a Release build and prints one table
# of medians and ratios, with the machine it ran on.
#   bench/run.sh [RUNS]        RUNS defaults to 5
# The build goes to build-bench/ (or $VARNEL_BENCH_BUILD). The exit status
# is 1 when a ratio is over what its row allows or a measure is missing.
#
# To add a benchmark: write a function that runs it once and prints lines
#   measure KEY VALUE UNIT      (UNIT: s, B or KiB)
# add its name to `benchmarks`, and add a row to `rows` naming the key
# measured, the key of what it is held against, and the largest ratio allowed
# (left empty where there is no target: the ratio is shown, nothing judged).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build=${VARNEL_BENCH_BUILD:-$root/build-bench}
. "$root/scripts/common.sh"
# The terminal benchmarks use the end-to-end tests' pty harness (libvterm),
# so the build is configured with the tests; only the benchmarks are built.
need_packages cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev libvterm-dev dialog

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVARNEL_TOOLS=ON >/dev/null
ninja -C "$build" benchmarks >/dev/null || { ninja -C "$build" benchmarks; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/large"
"$build/bench/varnel-bench-config" "$work/large" >/dev/null

# --- benchmarks --------------------------------------------------------------
bench_varlist() {
  "$build/bench/varlist-bench" --config "$work/large" 2>/dev/null
}

bench_mount() {
  "$build/bench/mount-bench" --config "$work/large"
}

bench_screen() {
  "$build/bench/screen-bench" --config "$work/large" --runs 21
}

benchmarks=(bench_varlist bench_mount bench_screen)

# --- rows: label | measured key | reference key | largest ratio allowed --------
rows=(
  "varlist, 255 groups, 20,000 areas / reading both files once|varlist.listing|varlist.read_both_files|2"
  "mount + dismount, 2,000 of 20,000 areas / copying FILES.RA once|mount.mount_and_dismount|mount.copy_files_ra|2"
  "varnel start-up to its first full screen / dialog --checklist, 30 items|screen.varnel_startup|screen.dialog_startup|1"
  "bytes per key in the 30-group list (Down, PgDn, Space) / dialog --checklist|screen.varnel_bytes_per_key|screen.dialog_bytes_per_key|1"
  "peak memory, 255 groups listed / dialog --checklist, 255 items|screen.varnel_peak_rss|screen.dialog_peak_rss|"
)

# --- running -------------------------------------------------------------------
measures="$work/measures"
: >"$measures"
for b in "${benchmarks[@]}"; do
  for ((i = 1; i <= runs; i++)); do
    "$b" | grep '^measure ' >>"$measures" || { echo "benchmark $b failed" >&2; exit 1; }
  done
done

# median KEY: the median value of KEY over all runs, and its unit
median() {
  grep "^measure $1 " "$measures" | awk '{ print $3, $4 }' | sort -g |
    awk '{ v[NR] = $1; u = $2 }
         END { if (NR == 0) exit 1
               m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
               print m, u }'
}

# shown VALUE UNIT: a value for people
shown() {
  awk -v v="$1" -v u="$2" 'BEGIN {
    if (u == "s") { if (v < 0.001) printf "%.0f us", v * 1e6; else if (v < 1) printf "%.2f ms", v * 1e3; else printf "%.2f s", v }
    else printf "%.0f %s", v, u }'
}

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr), $(date -u +%Y-%m-%d)"
echo "Medians of $runs runs."
echo
echo "| benchmark | measured | reference | ratio | allowed |"
echo "| --- | ---: | ---: | ---: | ---: |"
status=0
for row in "${rows[@]}"; do
  IFS='|' read -r label key ref limit <<<"$row"
  read -r mv mu < <(median "$key") || { echo "| $label | missing | | | |"; status=1; continue; }
  read -r rv ru < <(median "$ref") || { echo "| $label | | missing | | |"; status=1; continue; }
  ratio=$(awk -v a="$mv" -v b="$rv" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
  verdict=""
  [ -z "$limit" ] || verdict=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) ? "" : " (over)" }')
  [ -z "$verdict" ] || status=1
  echo "| $label | $(shown "$mv" "$mu") | $(shown "$rv" "$ru") | $ratio$verdict | ${limit:-no target} |"
done
exit $status
