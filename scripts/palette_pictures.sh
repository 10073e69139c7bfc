#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the README's pictures from a real xterm with its own resources
# (only the font is set: DejaVu Sans Mono 12) on a virtual X display, keys
# typed as real key events: the mount form of the demo BBS with Debian's
# default TERM=xterm (8 colours), and with TERM=xterm-256color once with the
# VGA colours and once with VPALETTE=TERMINAL; the main screen with the
# result of a mount; and the group list, the picture at the top of the
# README.
# Needs xvfb, xterm, xdotool, imagemagick and fonts-dejavu-core (not a test
# dependency). Writes docs/xterm-default.png, docs/palette-vga.png,
# docs/palette-terminal.png, docs/mount-result.png and docs/varnel.png.
#   scripts/palette_pictures.sh [BUILD_DIR]     (default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
for tool in Xvfb xterm xdotool import; do
  command -v $tool >/dev/null || { echo "palette_pictures: $tool not found" >&2; exit 1; }
done
[ -x "$build/shell/varnel" ] && [ -x "$build/tools/varnel-demo-config" ] ||
  { echo "palette_pictures: build varnel and varnel-demo-config in $build first" >&2; exit 1; }

work=$(mktemp -d)
# Xvfb picks a free display itself and names it once it accepts clients.
Xvfb -displayfd 4 -screen 0 1280x900x24 4>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
mkdir -p "$work/bbs" "$work/start"
"$build/tools/varnel-demo-config" "$work/bbs"

# run TERM VPALETTE KEY... : varnel in an xterm (TERM empty: xterm's own
# choice), the keys typed, then the screen in $work/shot.png, cut to the xterm.
run() {
  local term=$1 palette=$2
  shift 2
  xterm ${term:+-tn "$term"} -geometry 80x25 -fa 'DejaVu Sans Mono' -fs 12 -bw 0 \
    -e env VPALETTE="$palette" RA="$work/bbs" sh -c "cd '$work/start' && exec '$build/shell/varnel'" &
  local xt=$!
  sleep 2
  local win=
  for _ in $(seq 50); do
    win=$(xdotool search --class xterm | head -1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "palette_pictures: no xterm window" >&2; exit 1; }
  # Real key events (XTEST) go to the window with the focus; xterm ignores
  # sent ones unless allowSendEvents is set.
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.4
  done
  sleep 1
  import -window root "$work/full.png"
  # 64 colours hold every shade xterm draws here; a fifth of the size.
  convert "$work/full.png" -trim +repage +dither -colors 64 -strip "PNG8:$work/shot.png"
  xdotool key Escape Escape Escape
  wait $xt 2>/dev/null || true
}

# Mark the second group as a disk, then open its mount form.
run "" "" alt+g Return Down Down space Escape
run "" "" alt+d Return Return
cp "$work/shot.png" "$root/docs/xterm-default.png"
run xterm-256color "" alt+d Return Return
cp "$work/shot.png" "$root/docs/palette-vga.png"
run xterm-256color TERMINAL alt+d Return Return
cp "$work/shot.png" "$root/docs/palette-terminal.png"
run xterm-256color "" alt+d Return Return e 3 F2
cp "$work/shot.png" "$root/docs/mount-result.png"
run xterm-256color "" alt+g Return
cp "$work/shot.png" "$root/docs/varnel.png"
echo "palette_pictures: docs/xterm-default.png docs/palette-vga.png docs/palette-terminal.png docs/mount-result.png docs/varnel.png"
