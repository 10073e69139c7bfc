#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds varnel and starts it on the bundled demo BBS configuration, saying
# what it does on the way.
#   scripts/demo.sh          keep the demo files from the last run
#   scripts/demo.sh --reset  write fresh demo files first
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
need_packages cmake ninja-build g++ pkg-config libncurses-dev libxxhash-dev libmount-dev libblkid-dev

if [ -x "$root/build-demo/shell/varnel" ]; then
  echo "demo: bringing build-demo/ up to date"
else
  echo "demo: building varnel, varlist and the demo writer in build-demo/ (the first time: about 25 s of compiling on one core, seconds on many)"
fi
cmake -S "$root" -B "$root/build-demo" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVARNEL_TOOLS=ON >/dev/null
ninja -C "$root/build-demo" varnel varlist varnel-demo-config >/dev/null

demo="$root/demo"
if [ "${1:-}" = "--reset" ]; then rm -rf "$demo"; fi
mkdir -p "$demo/bbs" "$demo/start"
if [ -f "$demo/bbs/FGROUPS.RA" ]; then
  echo "demo: the demo BBS of the last run in demo/bbs (--reset writes it fresh)"
else
  echo "demo: writing the demo BBS in demo/bbs"
  "$root/build-demo/tools/varnel-demo-config" "$demo/bbs"
fi

echo "demo: starting varnel in demo/start with RA=demo/bbs (F1 for help, Esc to quit)"
cd "$demo/start"
export RA="$demo/bbs"
exec "$root/build-demo/shell/varnel"
