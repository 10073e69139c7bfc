#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completion of varnel, run as bash-completion runs it: the
# script sourced, COMP_WORDS and COMP_CWORD set, its COMPREPLY compared.
#   completion_test.sh COMPLETION VARNEL DEMO_CONFIG_WRITER
set -u
completion=$1 varnel=$2 demo=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bbs" "$tmp/start" "$tmp/elsewhere"
"$demo" "$tmp/bbs" || { echo "FAIL: the demo configuration was not written"; exit 1; }
# DISKS.DAT marking groups 1 and 2 of the demo as disks: the group number,
# a blank drive, device 0, and zeros for the attributes and "Yes" options.
disk_record() { printf "\\$(printf '%03o' "$1")\\000 \\000"; head -c 101 /dev/zero; }
{ disk_record 1; disk_record 2; } >"$tmp/start/DISKS.DAT"
export RA=$tmp/bbs
# shellcheck source=/dev/null
. "$completion"

failures=0
# expect DIR "WANTED LINES" WORD...: completes the last word typed in DIR.
expect() {
  local dir=$1 wanted=$2
  shift 2
  COMP_WORDS=("$varnel" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local got
  got=$(cd "$dir" && _varnel && printf '%s\n' "${COMPREPLY[@]}")
  if [ "$got" != "$wanted" ]; then
    printf 'FAIL: varnel %s\n  wanted: %s\n  got:    %s\n' "$*" "${wanted//$'\n'/ | }" "${got//$'\n'/ | }"
    failures=$((failures + 1))
  fi
}

s=$tmp/start
expect "$s" 'mount' m
expect "$s" $'disks\ndismount' di
expect "$s" $'disks\nmount\ndismount\nundo\nfollow\n--help\n-h\n--version' ''
expect "$s" 'follow' f
expect "$s" $'--once\n--dry-run\n--check' follow --
expect "$s" '--check' follow --c
expect "$s" '' follow ''
expect "$s" 'undo' u
expect "$s" '--dry-run' undo --d
expect "$s" '' undo ''
expect "$s" $'--drive\n--device\n--dry-run' mount --d
expect "$s" '--dry-run' dismount --d
expect "$s" '' disks --
expect "$s" 'General\ Files' mount Gen
expect "$s" 'General\ Files' dismount gen
expect "$s" 'General\ Files' mount 'General\ F'
expect "$s" 'General Files' mount '"General F'
expect "$s" 'General Files' mount "'gen"
expect "$s" '1' mount "'1"
expect "$s" '2' mount 2
expect "$s" $'1\nGeneral\\ Files\n2\nShareware\\ CD-ROM\\ Volume\\ 1' mount ''
expect "$s" 'Shareware\ CD-ROM\ Volume\ 1' mount --wait 5 Sh
expect "$s" 'Shareware\ CD-ROM\ Volume\ 1' mount --dry-run sh
expect "$s" '' mount 1 ''
expect "$s" 'E' mount --drive e
expect "$s" '' mount --device ''
expect "$s" '' mount Games  # a group that is not a disk
# Another directory, another catalogue: no DISKS.DAT, no disks.
expect "$tmp/elsewhere" '' mount ''
# bash-completion finds it by the command's name.
complete -p varnel | grep -q -- '-F _varnel varnel$' || { echo "FAIL: complete -p varnel: $(complete -p varnel)"; failures=$((failures + 1)); }

[ $failures -eq 0 ] || exit 1
echo "completion: every case as wanted"
