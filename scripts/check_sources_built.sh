#!/bin/sh
# SPDX-License-Identifier: MIT
# Every .cpp file of the tree is named in a CMakeLists.txt of its folder or
# of a folder above it: with explicit source lists, a file left out would
# otherwise go unbuilt and its tests unrun, without a word.
#   check_sources_built.sh SOURCE_DIR
set -u
root=${1:?usage: check_sources_built.sh SOURCE_DIR}
cd "$root" || exit 1
status=0
# A build directory inside the tree (one with a CMakeCache.txt, such as b/
# of "cmake -S . -B b") holds CMake's own sources, not the tree's.
prune=$(find . -name CMakeCache.txt -not -path './.git/*' | sed 's|/CMakeCache\.txt$|/|')
in_build_dir() {
  for d in $prune; do
    case ./$1 in "$d"*) return 0 ;; esac
  done
  return 1
}
for f in $(find . -name '*.cpp' -not -path './build*' -not -path './.git/*' | sed 's|^\./||' | sort); do
  in_build_dir "$f" && continue
  dir=$(dirname "$f")
  rel=$(basename "$f")
  found=no
  while :; do
    if [ -f "$dir/CMakeLists.txt" ] && grep -qE "(^|[ /(])$rel([ )]|\$)" "$dir/CMakeLists.txt"; then
      found=yes
      break
    fi
    [ "$dir" = . ] && break
    rel=$(basename "$dir")/$rel
    dir=$(dirname "$dir")
  done
  if [ $found = no ]; then
    echo "not in any CMakeLists.txt: $f" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "every source file is in the build"
exit $status
