#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark on a Release build and prints one table of medians
# and ratios, with the machine it ran on. Each ratio is of two figures
# measured in the same run, in alternate rounds.
#   bench/run.sh [--write] [ROUNDS]   ROUNDS (timed rounds of each benchmark) defaults to 15
# --write also puts the table and the verdict on each target into
# docs/performance.md, below its marker line (what is above stays).
# The build goes to build-bench/ (or $VARNEL_BENCH_BUILD). The exit status
# is 1 when a ratio is over what its row allows or a measure is missing.
#
# To add a benchmark: write a program that prints lines
#   measure KEY VALUE UNIT      (UNIT: s, B or KiB)
# call it from a function named in `benchmarks`, and add a row to `rows`
# naming the key measured, the key of what it is held against (empty: the
# value alone is shown), and the largest ratio allowed (empty where there is
# no target: the ratio is shown, nothing judged).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
write=
if [ "${1:-}" = --write ]; then
  write=$root/docs/performance.md
  shift
fi
runs=${1:-15}
marker='<!-- bench/run.sh --write replaces everything below this line. -->'
if [ -n "$write" ] && ! grep -qxF -- "$marker" "$write"; then
  echo "$write has no line '$marker'" >&2
  exit 2
fi
build=${VARNEL_BENCH_BUILD:-$root/build-bench}
. "$root/scripts/common.sh"
# The terminal benchmarks use the end-to-end tests' pty harness (libvterm),
# so the build is configured with the tests; only the benchmarks are built.
need_packages cmake ninja-build g++ pkg-config libncurses-dev libmount-dev libblkid-dev libgtest-dev libgmock-dev libvterm-dev dialog time

# Optimised as Debian builds its packages (-O2).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DBUILD_TESTING=ON -DVARNEL_TOOLS=ON >/dev/null
ninja -C "$build" benchmarks >/dev/null || { ninja -C "$build" benchmarks; exit 1; }

# --- benchmarks --------------------------------------------------------------
bench_varlist() {
  for areas in 20000 65535; do "$build/bench/varlist-bench" --groups 255 --areas $areas --runs "$runs"; done
  "$build/bench/varlist-bench" --groups 65535 --areas 65535 --runs "$runs"
}

bench_mount() {
  for layout in together spread; do
    for areas in 2000 20000; do "$build/bench/mount-bench" --layout $layout --areas $areas --runs "$runs"; done
  done
}

bench_start() {
  "$build/bench/start-bench" --runs "$runs"
}

bench_screen() {
  "$build/bench/screen-bench" --runs "$runs"
}

bench_follow() {
  "$build/bench/follow-bench" --runs "$runs"
}

benchmarks=(bench_start bench_mount bench_varlist bench_screen bench_follow)

# --- rows: label | measured key | reference key | largest ratio allowed --------
rows=(
  "process start, a program that exits at once with the shared C++ runtime loaded / the same on the C library alone|start.cxx_runtime|start.c_library|"
  "process start, varnel --version (the C++ runtime and ncursesw loaded) / a program on the C library alone|start.varnel_version|start.c_library|"
  "process start, varlist --version (the C++ runtime loaded) / a program on the C library alone|start.varlist_version|start.c_library|"
  "varnel follow, CPU time over 10 s with nothing happening / its budget of 10 ms|follow.idle_cpu|follow.idle_cpu_budget|1"
  "varnel follow, wake-ups over those 10 s (none but the mount table's events)|follow.idle_wakeups||"
  "varnel follow, a medium's mount to the disk's files rewritten, less the quiet moment of 0.5 s / varnel mount as a process, 2,000 of 20,000 areas|follow.mount_latency|follow.command|1.5"
  "varnel mount + dismount as processes, 200 of 2,000 areas together / floor process: the same reads, writes, journal and fsyncs|mount.together_2000.commands|mount.together_2000.floor|1.5"
  "varnel mount + dismount as processes, 2,000 of 20,000 areas together / floor process|mount.together_20000.commands|mount.together_20000.floor|1.5"
  "varnel mount + dismount as processes, 200 of 2,000 areas spread / floor process|mount.spread_2000.commands|mount.spread_2000.floor|1.5"
  "varnel mount + dismount as processes, 2,000 of 20,000 areas spread / floor process|mount.spread_20000.commands|mount.spread_20000.floor|1.5"
  "cost of the journal and the fsyncs, 200 of 2,000 areas spread: floor with them / floor without|mount.spread_2000.floor|mount.spread_2000.floor_without_syncs|"
  "cost of the journal and the fsyncs, 2,000 of 20,000 areas spread: floor with them / floor without|mount.spread_20000.floor|mount.spread_20000.floor_without_syncs|"
  "varnel mount + dismount, 2,000 of 20,000 areas spread / floor without journal and fsyncs|mount.spread_20000.commands|mount.spread_20000.floor_without_syncs|"
  "varlist pinned to one core, 255 groups, 20,000 areas / floor on that core: both files read once, as many bytes piped, one thread|varlist.g255_a20000.listing|varlist.g255_a20000.floor|2"
  "varlist CPU time, 255 groups, 20,000 areas / floor's|varlist.g255_a20000.listing_cpu|varlist.g255_a20000.floor_cpu|"
  "varlist pinned, 255 groups, 65,535 areas / floor|varlist.g255_a65535.listing|varlist.g255_a65535.floor|2"
  "varlist CPU time, 255 groups, 65,535 areas / floor's|varlist.g255_a65535.listing_cpu|varlist.g255_a65535.floor_cpu|"
  "varlist pinned, 65,535 groups, 65,535 areas / floor|varlist.g65535_a65535.listing|varlist.g65535_a65535.floor|3"
  "varlist CPU time, 65,535 groups, 65,535 areas / floor's|varlist.g65535_a65535.listing_cpu|varlist.g65535_a65535.floor_cpu|"
  "varlist peak memory, 255 groups, 65,535 areas (FILES.RA: 10.5 MiB)|varlist.g255_a65535.peak_rss||"
  "varlist peak memory, 65,535 groups, 65,535 areas (FGROUPS.RA: 9.6 MiB)|varlist.g65535_a65535.peak_rss||"
  "start-up to the group list of 30 groups, keys typed ahead / dialog --checklist, 30 items|screen.list_startup|screen.dialog_checklist_startup|1.2"
  "start-up to the mount form, keys typed ahead / dialog --form, the same 5 fields|screen.form_startup|screen.dialog_form_startup|1.2"
  "start-up, 255 groups all disks / the same, no disk|screen.catalogue_disks_255|screen.catalogue_groups_255|"
  "start-up, 5,000 groups all disks / the same, no disk|screen.catalogue_disks_5000|screen.catalogue_groups_5000|"
  "start-up, 65,000 groups all disks / the same, no disk|screen.catalogue_disks_65000|screen.catalogue_groups_65000|2"
  "start-up, 255 groups, no disk / no group|screen.catalogue_groups_255|screen.catalogue_empty|"
  "start-up, 5,000 groups, no disk / no group|screen.catalogue_groups_5000|screen.catalogue_empty|"
  "start-up, 65,000 groups, no disk / no group|screen.catalogue_groups_65000|screen.catalogue_empty|"
  "start-up, 65,000 groups all disks / no group|screen.catalogue_disks_65000|screen.catalogue_empty|"
  "bytes per key in the 30-group list (Down, PgDn, Space), the terminal's 16 colours as dialog's / dialog --checklist|screen.list_bytes_per_key_terminal_palette|screen.dialog_checklist_bytes_per_key|0.6"
  "bytes per key in the mount form (Down, Up, a digit), the terminal's 16 colours / dialog --form|screen.form_bytes_per_key_terminal_palette|screen.dialog_form_bytes_per_key|0.75"
  "bytes per key in the 30-group list, the PC's colours in 256 / dialog --checklist|screen.list_bytes_per_key|screen.dialog_checklist_bytes_per_key|"
  "bytes per key in the mount form, the PC's colours in 256 / dialog --form|screen.form_bytes_per_key|screen.dialog_form_bytes_per_key|"
  "peak memory, 255 groups listed / dialog --checklist, 255 items|screen.varnel_peak_rss|screen.dialog_peak_rss|"
)

# --- running -------------------------------------------------------------------
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measures="$work/measures"
: >"$measures"
for b in "${benchmarks[@]}"; do
  "$b" | grep '^measure ' >>"$measures" || { echo "benchmark $b failed" >&2; exit 1; }
done

# value KEY: the value of KEY and its unit
value() {
  grep "^measure $1 " "$measures" | awk '{ print $3, $4; found = 1 } END { exit !found }' | tail -1
}

# shown VALUE UNIT: a value for people
shown() {
  awk -v v="$1" -v u="$2" 'BEGIN {
    if (u == "s") { if (v < 0.001) printf "%.0f us", v * 1e6; else if (v < 1) printf "%.2f ms", v * 1e3; else printf "%.2f s", v }
    else printf "%.0f %s", v, u }'
}

# table: the machine, the table, the verdict on each target; fails when a
# target is missed or a measure is missing.
table() {
  local cpu fs status=0 met=() over=()
  cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
  fs=$(df -T "${TMPDIR:-/tmp}" 2>/dev/null | awk 'NR == 2 { print $2 }')
  echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr), ${fs:-unknown} temporary directory, $(date -u +%Y-%m-%d)"
  echo "Medians of $runs rounds; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)."
  echo "Debian $(cat /etc/debian_version 2>/dev/null): g++ $(g++ -dumpfullversion 2>/dev/null), ncurses $(pkg-config --modversion ncursesw 2>/dev/null), dialog $(dialog --version 2>/dev/null | awk '{ print $2 }')."
  echo
  echo "| benchmark | measured | reference | ratio | allowed |"
  echo "| --- | ---: | ---: | ---: | ---: |"
  for row in "${rows[@]}"; do
    IFS='|' read -r label key ref limit <<<"$row"
    read -r mv mu < <(value "$key") || { echo "| $label | missing | | | |"; status=1; continue; }
    if [ -z "$ref" ]; then
      echo "| $label | $(shown "$mv" "$mu") | | | no target |"
      continue
    fi
    read -r rv ru < <(value "$ref") || { echo "| $label | | missing | | |"; status=1; continue; }
    ratio=$(awk -v a="$mv" -v b="$rv" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
    verdict=""
    [ -z "$limit" ] || verdict=$(awk -v a="$mv" -v b="$rv" -v l="$limit" 'BEGIN { print (b > 0 && a / b <= l) ? "" : " (over)" }')
    if [ -n "$limit" ]; then
      if [ -z "$verdict" ]; then met+=("$label: $ratio, at most $limit"); else over+=("$label: $ratio, at most $limit"); status=1; fi
    fi
    echo "| $label | $(shown "$mv" "$mu") | $(shown "$rv" "$ru") | $ratio$verdict | ${limit:-no target} |"
  done
  echo
  echo "Targets met: ${#met[@]} of $((${#met[@]} + ${#over[@]}))."
  for t in "${over[@]}"; do echo "- over: $t"; done
  return $status
}

status=0
table >"$work/table" || status=$?
cat "$work/table"
if [ -n "$write" ]; then
  { awk -v m="$marker" '{ print } $0 == m { exit }' "$write"; echo; cat "$work/table"; } >"$work/doc"
  cp "$work/doc" "$write"
  echo "written to $write"
fi
exit $status
