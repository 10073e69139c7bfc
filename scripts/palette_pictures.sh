#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the README's pictures from a real xterm (DejaVu Sans Mono 12) on a
# virtual X display: the mount form of the demo BBS with 256 colours, once
# in the VGA colours and once with VPALETTE=TERMINAL; the same form in a
# stock xterm (TERM=xterm, 8 colours, xterm's own resources, reached with
# F10 rather than Alt); and the main screen with the result of a mount.
# Needs xvfb, xterm, xdotool, imagemagick and fonts-dejavu-core (not a test
# dependency). Writes docs/palette-vga.png, docs/palette-terminal.png,
# docs/xterm-default.png and docs/mount-result.png.
#   scripts/palette_pictures.sh [BUILD_DIR]     (default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
for tool in Xvfb xterm xdotool import; do
  command -v $tool >/dev/null || { echo "palette_pictures: $tool not found" >&2; exit 1; }
done
[ -x "$build/shell/varnel" ] && [ -x "$build/tools/varnel-demo-config" ] ||
  { echo "palette_pictures: build varnel and varnel-demo-config in $build first" >&2; exit 1; }

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
sleep 1
mkdir -p "$work/bbs" "$work/start"
"$build/tools/varnel-demo-config" "$work/bbs"

# run VPALETTE KEY... : varnel in an xterm, the keys typed, then the
# screen in $work/shot.png, cut to the xterm. TERM_NAME (xterm-256color)
# and META (true: Alt sends Esc) choose the xterm.
run() {
  local palette=$1
  shift
  xterm -tn "${TERM_NAME:-xterm-256color}" -geometry 80x25 -fa 'DejaVu Sans Mono' -fs 12 -bw 0 \
    -xrm "XTerm*metaSendsEscape: ${META:-true}" -xrm 'XTerm*allowSendEvents: true' \
    -e env VPALETTE="$palette" RA="$work/bbs" sh -c "cd '$work/start' && exec '$build/shell/varnel'" &
  local xt=$!
  sleep 2
  local win
  win=$(xdotool search --class xterm | head -1)
  for k in "$@"; do
    xdotool key --window "$win" "$k" 2>/dev/null || true
    sleep 0.4
  done
  sleep 1
  import -window root "$work/full.png"
  convert "$work/full.png" -trim +repage "$work/shot.png"
  xdotool key --window "$win" Escape Escape Escape 2>/dev/null || true
  wait $xt 2>/dev/null || true
}

# Mark the second group as a disk, then open its mount form.
run "" alt+g Return Down Down space Escape
run "" alt+d Return Return
cp "$work/shot.png" "$root/docs/palette-vga.png"
run TERMINAL alt+d Return Return
cp "$work/shot.png" "$root/docs/palette-terminal.png"
# F10, Right to Disks, Down opens it, Enter on Mount A Disk and on the disk.
TERM_NAME=xterm META=false run "" F10 Right Down Return Return
cp "$work/shot.png" "$root/docs/xterm-default.png"
run "" alt+d Return Return e 3 F2
cp "$work/shot.png" "$root/docs/mount-result.png"
echo "palette_pictures: docs/palette-vga.png docs/palette-terminal.png docs/xterm-default.png docs/mount-result.png"
