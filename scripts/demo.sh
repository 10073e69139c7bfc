#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds varnel and starts it on the bundled demo BBS configuration.
#   scripts/demo.sh          keep the demo files from the last run
#   scripts/demo.sh --reset  write fresh demo files first
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
need_packages cmake ninja-build g++ pkg-config libncurses-dev libxxhash-dev libmount-dev libblkid-dev

cmake -S "$root" -B "$root/build-demo" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVARNEL_TOOLS=ON >/dev/null
ninja -C "$root/build-demo" varnel varlist varnel-demo-config >/dev/null

demo="$root/demo"
if [ "${1:-}" = "--reset" ]; then rm -rf "$demo"; fi
mkdir -p "$demo/bbs" "$demo/start"
[ -f "$demo/bbs/FGROUPS.RA" ] || "$root/build-demo/tools/varnel-demo-config" "$demo/bbs"

cd "$demo/start"
export RA="$demo/bbs"
exec "$root/build-demo/shell/varnel"
