#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the tests need, then builds and runs the whole suite twice:
# a normal build (and the packaging checks on it) and an AddressSanitizer +
# UndefinedBehaviorSanitizer build; then runs each fuzz target for a few
# seconds. The xterm checks (label xterm) run in both suites: they drive a
# real xterm on a virtual display. One line a stage, and at the end one
# verdict line: "N passed, N failed", counting every test of the three
# suites, each fuzz target, and each build that failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
started=$(date +%s)
stage() { echo "== $* ($(($(date +%s) - started)) s)"; }

stage "checking the test tools (Debian packages)"
need_packages cmake ninja-build g++ pkg-config libncurses-dev libxxhash-dev libmount-dev libblkid-dev libgtest-dev \
  libgmock-dev libvterm-dev libbenchmark-dev mandoc dpkg-dev clang-14 libclang-rt-14-dev mount e2fsprogs \
  lintian devscripts debhelper xvfb xterm xdotool imagemagick ncurses-term
echo "   $(jobs) cores here; on 4 cores the whole run takes about 7 minutes, the builds less with more"

passed=0 failed=0 status=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# counts LOG: adds ctest's closing count ("... tests failed out of N").
counts() {
  local line bad all
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1) || true
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
  all=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + all - bad))
  failed=$((failed + bad))
}
# suite NAME: ctest's preset NAME, its output kept for the count.
suite() {
  local log=$logs/$1.log rc=0
  (cd "$root" && ctest --preset "$1" -j "$(jobs)") >"$log" 2>&1 || rc=$?
  # The whole output where something failed, else its closing count.
  if [ $rc -ne 0 ]; then cat "$log"; else grep -E 'tests passed' "$log" || true; fi
  counts "$log"
  return $rc
}
# build PRESET DIR: configured and built, quietly unless it fails.
build() {
  (cd "$root" && cmake --preset "$1" >/dev/null) && ninja -C "$2" >"$logs/$1-build.log" 2>&1 && return 0
  tail -40 "$logs/$1-build.log" 2>/dev/null
  failed=$((failed + 1))
  return 1
}

stage "normal build in build/ (about 80 s on 4 cores)"
if build normal "$root/build"; then
  stage "normal suite"
  suite normal || status=1
  # The everyday preset leaves out the packaging checks; the test command runs them.
  stage "packaging checks (they build the package again: about 2 minutes)"
  suite packaging || status=1
else
  status=1
fi
stage "sanitizer build in build-asan/"
if build sanitizer "$root/build-asan"; then
  stage "sanitizer suite"
  suite sanitizer || status=1
else
  status=1
fi
stage "fuzz targets, built with clang in build-fuzz/ (5 s each)"
fuzz_log=$logs/fuzz.log
fuzz_rc=0
"$root/fuzz/run.sh" "$root/build-fuzz" 5 2>&1 | tee "$fuzz_log" || fuzz_rc=$?
fuzz_ok=$(grep -c ': .* clean$' "$fuzz_log" || true)
fuzz_bad=$(grep -c ': FAILED' "$fuzz_log" || true)
passed=$((passed + fuzz_ok))
failed=$((failed + fuzz_bad))
if [ "$fuzz_rc" -ne 0 ]; then
  status=1
  [ "$fuzz_bad" -gt 0 ] || failed=$((failed + 1))  # the fuzz build itself
fi
stage "done"
[ $failed -eq 0 ] || status=1
echo "$passed passed, $failed failed"
exit $status
