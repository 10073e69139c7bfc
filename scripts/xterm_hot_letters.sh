#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The push buttons' hot letters as a real xterm draws them, with its own
# colour resources, on a virtual X display: varnel's mount form on the demo
# BBS with TERM=xterm (8 colours), xterm-16color, and xterm-256color with
# VPALETTE=TERMINAL. In the picture of the window, the F of " F2=Accept"
# and the E of " Esc=Quit " must stand out from their button's face: the
# contrast of the letter's ink with the face (as WCAG reckons it, from the
# relative luminance) at least 3:1. The VGA palette's white on grey is
# measured and printed too, not held to it (the PC's own look).
#   scripts/xterm_hot_letters.sh VARNEL DEMO_CONFIG LOG_SCREEN
# Status 0 when every case passes, 1 when one fails, 77 when Xvfb, xterm,
# xdotool, script or ImageMagick is missing; a case whose terminfo entry
# is missing says so and is skipped.
set -uo pipefail
export LC_ALL=C.UTF-8
[ $# -eq 3 ] || { echo "usage: xterm_hot_letters.sh VARNEL DEMO_CONFIG LOG_SCREEN" >&2; exit 2; }
varnel=$(realpath "$1") demo_config=$(realpath "$2") log_screen=$(realpath "$3")
for tool in Xvfb xterm xdotool script import; do
  command -v $tool >/dev/null || { echo "xterm_hot_letters: $tool not found, skipped"; exit 77; }
done
convert -version 2>/dev/null | grep -q ImageMagick ||
  { echo "xterm_hot_letters: ImageMagick's convert not found, skipped"; exit 77; }

. "$(dirname "$0")/xvfb_common.sh"
start_xvfb 1280x900x24

# cell_of DIR TEXT: "row col" of the first character of TEXT on the
# screen, counted in characters (the frame's are more than a byte).
cell_of() {
  local row=0 line
  while IFS= read -r line; do
    if [[ $line == *"$2"* ]]; then
      local before=${line%%"$2"*}
      echo "$row ${#before}"
      return
    fi
    row=$((row + 1))
  done < <(screen_of "$1")
}

# ink_and_face SHOT ROW COL CW CH: the cell's most common colour (its
# face) and the colour in it farthest from that in luminance (its ink), as
# "face_r face_g face_b ink_r ink_g ink_b ratio".
ink_and_face() {
  convert "$1" -crop "$4x$5+$(($3 * $4))+$(($2 * $5))" +repage -format %c histogram:info:- |
    sed -n 's/^ *\([0-9]*\): *(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3 \4/p' |
    awk '
      function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
      function lum(r, g, b) { return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b) }
      { n[NR] = $1; r[NR] = $2; g[NR] = $3; b[NR] = $4
        if ($1 > best) { best = $1; f = NR } }
      END {
        lf = lum(r[f], g[f], b[f])
        for (i = 1; i <= NR; i++) {
          l = lum(r[i], g[i], b[i])
          q = l > lf ? (l + 0.05) / (lf + 0.05) : (lf + 0.05) / (l + 0.05)
          if (q > top) { top = q; k = i }
        }
        if (!k) { k = f; top = 1 }
        printf "%d %d %d %d %d %d %.2f\n", r[f], g[f], b[f], r[k], g[k], b[k], top
      }'
}

hex() { printf '#%02X%02X%02X' "$1" "$2" "$3"; }

failures=0 ran=0
# check NAME TERM VPALETTE HELD: HELD 1 when the contrast must reach 3:1.
check() {
  local name=$1 term=$2 palette=$3 held=$4
  if ! infocmp "$term" >/dev/null 2>&1; then
    echo "skip $name: no terminfo entry for $term (Debian's ncurses-term has it)"
    return
  fi
  local dir=$work/$name
  mkdir -p "$dir/bbs" "$dir/start"
  "$demo_config" "$dir/bbs" >/dev/null || { echo "xterm_hot_letters: demo writer failed" >&2; exit 1; }
  # xterm's own colours; only the font, the size and the border are set,
  # so that the cells are whole pixels.
  env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 \
    xterm -tn "$term" -geometry 80x25 -fa 'DejaVu Sans Mono' -fs 12 -bw 0 -xrm 'XTerm*internalBorder: 0' \
    -e env VPALETTE="$palette" RA="$dir/bbs" sh -c \
    "cd '$dir/start' && exec script -q -f -e -O '$dir/out.log' -c '$varnel'" 2>"$dir/xterm.log" &
  local xt=$! problems=() result=
  if wait_for "$dir" "<F10=Menu>"; then
    local win
    focus_xterm
    # Group 1 marked as a disk, then its mount form.
    xdotool key alt+g
    wait_for "$dir" "Select Groups" 30 && xdotool key Return
    wait_for "$dir" " File  Groups " 30 && xdotool key space Escape
    sleep 0.3
    xdotool key alt+d
    wait_for "$dir" "Mount A Disk" 30 && xdotool key Return
    wait_for "$dir" " Disk Selection " 30 && xdotool key Return
    if wait_for "$dir" "Esc=Quit" 30; then
      sleep 0.5
      import -window "$win" "$dir/shot.png" 2>/dev/null
      local size w h
      size=$(convert "$dir/shot.png" -format '%w %h' info:)
      read -r w h <<<"$size"
      local cw=$((w / 80)) ch=$((h / 25))
      local button
      for button in "F2=Accept" "Esc=Quit"; do
        local at row col
        at=$(cell_of "$dir" "$button")
        read -r row col <<<"$at"
        local m fr fg fb ir ig ib ratio
        m=$(ink_and_face "$dir/shot.png" "$row" "$col" "$cw" "$ch")
        read -r fr fg fb ir ig ib ratio <<<"$m"
        result+=" ${button%%=*}: $(hex "$ir" "$ig" "$ib") on $(hex "$fr" "$fg" "$fb"), $ratio:1;"
        if [ "$held" = 1 ] && awk -v q="$ratio" 'BEGIN { exit !(q < 3) }'; then
          problems+=("the hot letter of \"$button\" at ($row,$col): contrast $ratio:1 with its face, under 3:1")
        fi
      done
    else
      problems+=("no mount form")
    fi
    xdotool key Escape Escape Escape Escape 2>/dev/null
  else
    problems+=("no main screen")
  fi
  for _ in $(seq 30); do kill -0 "$xt" 2>/dev/null || break; sleep 0.1; done
  kill "$xt" 2>/dev/null
  wait "$xt" 2>/dev/null
  ran=$((ran + 1))
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $name (TERM=$term${palette:+ VPALETTE=$palette}):${result%;}"
  else
    failures=$((failures + 1))
    echo "FAIL $name (TERM=$term${palette:+ VPALETTE=$palette}):${result%;}"
    printf '     %s\n' "${problems[@]}"
    screen_of "$dir" | sed 's/^/     |/'
  fi
}

check xterm-8-colours xterm "" 1
check xterm-16-colours xterm-16color "" 1
check terminal-palette xterm-256color TERMINAL 1
check vga-palette xterm-256color "" 0

if [ $failures -ne 0 ]; then
  echo "xterm_hot_letters: $failures case(s) failed"
  exit 1
fi
[ $ran -gt 0 ] || { echo "xterm_hot_letters: no case could run, skipped"; exit 77; }
echo "xterm_hot_letters: every case that ran passed"
