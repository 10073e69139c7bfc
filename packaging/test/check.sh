#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks of what is installed and packaged:
#   check.sh install|man_lint|deb BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) only when a tool it needs is not there.
set -eu
check=$1 build=$2 src=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || { echo "skipped: $1 is not installed"; exit 77; }; }

case $check in
install)
  cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cmake --install"; }
  for f in bin/varnel bin/varlist; do
    [ -x "$tmp/prefix/$f" ] || fail "$f not installed as a program"
  done
  for f in share/man/man1/varnel.1 share/man/man1/varlist.1; do
    cmp -s "$tmp/prefix/$f" "$src/man/$(basename "$f")" || fail "$f not installed"
  done
  # The installed varlist runs: an empty directory gives its failure text.
  mkdir "$tmp/bbs"
  status=0
  RA="$tmp/bbs" "$tmp/prefix/bin/varlist" </dev/null >"$tmp/out" || status=$?
  [ "$status" -eq 1 ] || fail "installed varlist exited with $status"
  printf '\n\nUnable to open %s/bbs/FGROUPS.RA!\n' "$tmp" | cmp -s - "$tmp/out" || fail "installed varlist printed $(cat "$tmp/out")"
  ;;
man_lint)
  need mandoc
  for page in "$src/man/varnel.1" "$src/man/varlist.1"; do
    out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc failed on $page: $out"
    [ -z "$out" ] || fail "$out"
  done
  ;;
deb)
  need cpack
  need dpkg-deb
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cpack"; }
  deb=$(ls "$tmp"/deb/varnel_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { cat "$tmp/log"; fail "no varnel_*.deb made"; }
  [ "$(dpkg-deb -f "$deb" Package)" = varnel ] || fail "package name is $(dpkg-deb -f "$deb" Package)"
  dpkg-deb -f "$deb" Depends | grep -q 'libncursesw6' || fail "Depends lacks libncursesw6: $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$tmp/files"
  printf '%s\n' ./usr/bin/varlist ./usr/bin/varnel ./usr/share/man/man1/varlist.1 ./usr/share/man/man1/varnel.1 \
    | sort | diff - "$tmp/files" >"$tmp/diff" || { cat "$tmp/diff"; fail "the package holds other files than expected"; }
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "ok: $check"
