#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Alt in a real xterm with its own default resources (metaSendsEscape off,
# so that without varnel asking, Alt+G would come as an 8-bit character):
# varnel on the demo BBS, Alt+G and d typed through the X server must start
# the DOS Shell entry's interpreter. Needs xvfb, xterm and xdotool (not a
# test dependency). Exit status 0 when Alt reached the program, 1 when not.
#   scripts/stock_xterm_alt.sh [BUILD_DIR]     (default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for tool in Xvfb xterm xdotool; do
  command -v $tool >/dev/null || { echo "stock_xterm_alt: $tool not found" >&2; exit 1; }
done
[ -x "$build/shell/varnel" ] && [ -x "$build/tools/varnel-demo-config" ] ||
  { echo "stock_xterm_alt: build varnel and varnel-demo-config in $build first" >&2; exit 1; }

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
sleep 1
mkdir -p "$work/bbs" "$work/start"
"$build/tools/varnel-demo-config" "$work/bbs"
printf '#!/bin/sh\n: > "$0.ran"\n' >"$work/shell"
chmod +x "$work/shell"

# No -xrm: xterm as Debian installs it. TERM is what xterm sets (xterm).
xterm -geometry 80x25 -e env RA="$work/bbs" SHELL="$work/shell" COMSPEC= LANG=C.UTF-8 \
  sh -c "cd '$work/start' && exec '$build/shell/varnel'" 2>"$work/xterm.log" &
xterm=$!
window=
for _ in $(seq 50); do
  window=$(xdotool search --class xterm 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "stock_xterm_alt: no xterm window" >&2; cat "$work/xterm.log" >&2; exit 1; }
sleep 1  # varnel's first screen
xdotool windowfocus "$window" 2>/dev/null || true
sleep 0.3
xdotool key alt+g
sleep 0.5
xdotool key d
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -e "$work/shell.ran" ] && break
  sleep 0.2
done
xdotool key Escape
sleep 0.3
kill $xterm 2>/dev/null || true
wait $xterm 2>/dev/null || true
if [ -e "$work/shell.ran" ]; then
  echo "stock_xterm_alt: Alt+G reached varnel in a stock xterm"
else
  echo "stock_xterm_alt: Alt+G did not reach varnel in a stock xterm" >&2
  exit 1
fi
