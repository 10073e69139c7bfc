#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Alt in a real xterm with its own defaults (metaSendsEscape off, TERM=xterm),
# on a virtual X display: varnel on the demo BBS, Alt+D pressed as a real key
# with the Alt modifier (XTEST, not typed text) must open the Disks pull-down,
# and xterm's meta modes (1036, 1039; asked with DECRQM before varnel starts
# and after it ends) must be as they were. Between xterm and varnel sits
# `script`, which logs the bytes each way; the screen is read back from what
# varnel wrote (log_screen) and printed when a case fails.
#   scripts/xterm_check.sh VARNEL DEMO_CONFIG LOG_SCREEN
# Status 0 when every case passes, 1 when one fails, 77 when Xvfb, xterm,
# xdotool or script is missing.
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: xterm_check.sh VARNEL DEMO_CONFIG LOG_SCREEN" >&2; exit 2; }
varnel=$(realpath "$1") demo_config=$(realpath "$2") log_screen=$(realpath "$3")
for tool in Xvfb xterm xdotool script; do
  command -v $tool >/dev/null || { echo "xterm_check: $tool not found, skipped"; exit 77; }
done

. "$(dirname "$0")/xvfb_common.sh"
start_xvfb 1024x768x24

# What runs inside xterm: the modes asked, varnel under script, the modes
# asked again. DECRQM's answer is ESC [ ? mode ; state $ y, state 1 set,
# 2 reset, 0 unknown.
cat >"$work/modes.sh" <<'EOF'
old=$(stty -g </dev/tty)
stty raw -echo </dev/tty
out=
for m in 1036 1039; do
  printf '\033[?%s$p' $m >/dev/tty
  reply=
  IFS= read -r -s -t 3 -d y reply </dev/tty
  reply=${reply##*;}
  out+="$m=${reply%\$} "
done
stty "$old" </dev/tty
echo "${out% }"
EOF
cat >"$work/inside.sh" <<'EOF'
dir=$1 varnel=$2 modes=$(dirname "$0")/modes.sh
bash "$modes" >"$dir/before"
cd "$dir/start" || exit 1
# The DOS shell only notes the modes it finds there and comes back.
printf '#!/bin/sh\nbash %s >%s\n' "$modes" "$dir/in-shell" >"$dir/dos.sh"
chmod +x "$dir/dos.sh"
RA=$dir/bbs COMSPEC=$dir/dos.sh script -q -f -e -I "$dir/in.log" -O "$dir/out.log" \
  -c "echo \$\$ >'$dir/pid'; exec '$varnel'"
echo $? >"$dir/status"
bash "$modes" >"$dir/after"
EOF

# typed DIR: in hex, what xterm has sent varnel so far (script's header cut).
typed() {
  local hex
  hex=$(od -An -tx1 -v "$1/in.log" 2>/dev/null | tr -s ' \n' ' ')
  case $hex in *" 0a "*) echo "${hex#* 0a}" ;; *) echo " " ;; esac
}

failures=0
# check CASE LOCALE WAY_OUT WANT_MODES XTERM_OPTION...
#   WAY_OUT: esc (Esc until varnel ends), term (SIGTERM to varnel) or
#   shell (the DOS shell first, which must find the modes as they were).
#   WANT_MODES: the modes xterm starts with, and must have again at the end.
check() {
  local name=$1 locale=$2 way_out=$3 want=$4
  shift 4
  local dir=$work/$name problems=() sent=none note=
  mkdir -p "$dir/bbs" "$dir/start"
  "$demo_config" "$dir/bbs" >/dev/null || { echo "xterm_check: demo writer failed" >&2; exit 1; }
  env -u LC_ALL -u LC_CTYPE LANG="$locale" \
    xterm -geometry 80x25 "$@" -e bash "$work/inside.sh" "$dir" "$varnel" 2>"$dir/xterm.log" &
  local xt=$!
  if wait_for "$dir" "<F10=Menu>"; then
    local win
    focus_xterm
    if [ "$way_out" = shell ]; then
      xdotool key alt+g
      wait_for "$dir" "DOS Shell" 30 && xdotool key d
      for _ in $(seq 50); do [ -s "$dir/in-shell" ] && break; sleep 0.1; done
      local in_shell
      in_shell=$(cat "$dir/in-shell" 2>/dev/null)
      [ "$in_shell" = "$want" ] || problems+=("modes in the DOS shell '${in_shell:-none}', not '$want'")
      note="; in the DOS shell: ${in_shell:-none}"
      sleep 0.5
    fi
    local before_key
    before_key=$(typed "$dir")
    xdotool key alt+d
    wait_for "$dir" "Mount A Disk" 30 || problems+=("Alt+D did not open the Disks pull-down")
    screen_of "$dir" >"$dir/screen"
    sent=$(typed "$dir")
    sent=${sent#"$before_key"}
    sent=${sent%% 0a 53 63 72 69 70 74 20 64 6f 6e 65 *}  # script's "\nScript done"
    sent=$(echo $sent)
    case $way_out in
      esc)
        for _ in $(seq 20); do
          [ -e "$dir/status" ] && break
          xdotool key Escape
          sleep 0.3
        done ;;
      term) kill -TERM "$(cat "$dir/pid")" 2>/dev/null ;;
      shell) xdotool key Escape Escape ;;
    esac
  else
    problems+=("no main screen")
  fi
  for _ in $(seq 100); do [ -s "$dir/after" ] && break; sleep 0.1; done
  kill "$xt" 2>/dev/null
  wait "$xt" 2>/dev/null
  local before after
  before=$(cat "$dir/before" 2>/dev/null) after=$(cat "$dir/after" 2>/dev/null)
  [ "$before" = "$want" ] || problems+=("xterm started with modes '$before', not '$want'")
  [ "$after" = "$before" ] || problems+=("modes after varnel '$after', before '$before'")
  local status
  status=$(cat "$dir/status" 2>/dev/null || echo none)
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $name: Alt+D sent as [${sent}], pull-down open; modes $before, after: $after$note; status $status"
  else
    failures=$((failures + 1))
    echo "FAIL $name: Alt+D sent as [${sent}]; modes before: ${before:-none}, after: ${after:-none}$note; status $status"
    printf '     %s\n' "${problems[@]}"
    echo "     screen after Alt+D:"
    sed 's/^/     |/' "$dir/screen" 2>/dev/null
  fi
}

# Debian's xterm names itself TERM=xterm (8 colours) unless told otherwise.
check default-xterm C.UTF-8 esc "1036=2 1039=2"
check xterm-256color C.UTF-8 esc "1036=2 1039=2" -tn xterm-256color
check c-locale C esc "1036=2 1039=2"
check sigterm C.UTF-8 term "1036=2 1039=2"
check dos-shell C.UTF-8 shell "1036=2 1039=2"
check meta-resource-on C.UTF-8 esc "1036=1 1039=2" -xrm 'XTerm*metaSendsEscape: true'

if [ $failures -ne 0 ]; then
  echo "xterm_check: $failures case(s) failed"
  exit 1
fi
echo "xterm_check: all cases passed"
