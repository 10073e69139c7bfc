# SPDX-License-Identifier: MIT
# Shared by the scripts that drive a real xterm on a virtual X display.
# Sourcing it makes `work`, a scratch directory removed at the end with the
# display; the screen readers want `log_screen` set.

work=$(mktemp -d)
xvfb=
end_xvfb() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap end_xvfb EXIT

# start_xvfb SIZE: a virtual display of SIZE (WxHxD), its number picked by
# Xvfb itself and exported as DISPLAY once it accepts clients; its process
# in `xvfb`.
start_xvfb() {
  Xvfb -displayfd 4 -screen 0 "$1" -nolisten tcp 4>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "$(basename "$0"): Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$(cat "$work/display")
}

# screen_of DIR: the screen varnel left in DIR/out.log (a log of script -O).
screen_of() { "$log_screen" "$1/out.log" 25 80 2>/dev/null; }

# wait_for DIR TEXT [TENTHS]: TEXT on varnel's screen within the time.
wait_for() {
  for _ in $(seq "${3:-100}"); do
    screen_of "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}

# focus_xterm: the first xterm window given the focus (real key events,
# XTEST, go to it); its id in `win`.
focus_xterm() {
  win=
  for _ in $(seq 50); do
    win=$(xdotool search --class xterm | head -1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  xdotool windowfocus --sync "$win" 2>/dev/null
}
