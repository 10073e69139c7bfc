#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the tests need, then builds and runs the whole suite twice:
# a normal build (and the packaging checks on it) and an AddressSanitizer +
# UndefinedBehaviorSanitizer build; then runs each fuzz target for a few
# seconds. The xterm check (label xterm) runs in both suites: it drives a
# real xterm on a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
need_packages cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev \
  libvterm-dev libbenchmark-dev mandoc dpkg-dev clang-14 libclang-rt-14-dev \
  lintian devscripts debhelper xvfb xterm xdotool imagemagick ncurses-term

status=0
# The builds are CMakePresets.json's: normal in build/, sanitizer in build-asan/.
run_suite() {
  local preset=$1 dir=$2
  (cd "$root" && cmake --preset "$preset" >/dev/null) || return 1
  ninja -C "$dir" >/dev/null || { ninja -C "$dir"; return 1; }
  (cd "$root" && ctest --preset "$preset" -j "$(jobs)") || return 1
}
echo "== normal build"
run_suite normal "$root/build" || status=1
# The everyday preset leaves out the packaging checks; the test command runs them.
echo "== packaging checks"
(cd "$root" && ctest --preset packaging -j "$(jobs)") || status=1
echo "== sanitizer build"
run_suite sanitizer "$root/build-asan" || status=1
echo "== fuzz targets (5 s each)"
"$root/fuzz/run.sh" "$root/build-fuzz" 5 || status=1
exit $status
