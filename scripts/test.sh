#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the tests need, then builds and runs the whole suite twice:
# a normal build and an AddressSanitizer + UndefinedBehaviorSanitizer build;
# then runs each fuzz target for a few seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
need_packages cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev \
  libvterm-dev libbenchmark-dev mandoc dpkg-dev clang-14 libclang-rt-14-dev

status=0
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" >/dev/null || { ninja -C "$dir"; return 1; }
  ctest --test-dir "$dir" --output-on-failure -j "$(jobs)" || return 1
}
echo "== normal build"
run_suite "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON || status=1
echo "== fuzz targets (5 s each)"
"$root/fuzz/run.sh" "$root/build-fuzz" 5 || status=1
exit $status
