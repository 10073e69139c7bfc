#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks of what is installed and packaged:
#   check.sh CHECK BUILD_DIR SOURCE_DIR VERSION VARNEL VARLIST
# CHECK is licence, install, man_pages, deb, autopkgtest, source_package,
# without_test_tools, shared_runtime or hardening; VARNEL and VARLIST are the
# built programs.
# Exits 77 (skipped) only when a tool it needs is not there.
set -eu
check=$1 build=$2 src=$3 version=$4 varnel=$5 varlist=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || { echo "skipped: $1 is not installed"; exit 77; }; }
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8

# What the package and the install hold, and nothing else.
installed_files() {
  printf '%s\n' bin/varlist bin/varnel share/bash-completion/completions/varnel share/doc/varnel/changelog.gz \
    share/doc/varnel/copyright share/man/man1/varlist.1.gz share/man/man1/varnel.1.gz \
    lib/systemd/system/varnel-follow.service lib/systemd/system/varnel-recover.service
}

# A gzip file as Debian wants it: no file name, no time stamp, -9.
check_gzip() {
  header=$(od -An -tx1 -N9 "$1" | tr -d ' \n')
  case $header in
    1f8b08??00000000??) ;;
    *) fail "$1: gzip header $header is not that of gzip -n" ;;
  esac
  [ "$(printf '%s' "$header" | cut -c 7-8)" = 00 ] || fail "$1: gzip header has flags (a name?): $header"
  [ "$(printf '%s' "$header" | cut -c 17-18)" = 02 ] || fail "$1: not compressed with -9: $header"
}

# Hardening, and no symbols or compiler notes left in a shipped program.
check_shipped_program() {
  need hardening-check
  need readelf
  hardening-check --nocfprotection "$1" >"$tmp/hardening" 2>&1 || { cat "$tmp/hardening"; fail "hardening-check on $1"; }
  readelf -S -W "$1" >"$tmp/sections"
  ! grep -q ' \.comment ' "$tmp/sections" || fail "$1 keeps its .comment section"
  ! grep -q ' \.symtab ' "$tmp/sections" || fail "$1 is not stripped"
}

# A .deb: lintian-clean, its fields, exactly the expected files, and the
# programs in it hardened and stripped.
check_deb() {
  deb=$1
  need lintian
  need dpkg-deb
  lintian_clean "$deb"
  grep -q '^[IPX]: ' "$tmp/lintian" && { echo "lintian's other notes on $deb:"; grep '^[IPX]: ' "$tmp/lintian"; }
  for field in Package:varnel Version:"$version" Section:utils Architecture:"$(dpkg --print-architecture)"; do
    value=$(dpkg-deb -f "$deb" "${field%%:*}")
    [ "$value" = "${field#*:}" ] || fail "$deb: ${field%%:*} is '$value', not '${field#*:}'"
  done
  for library in libncursesw6 libstdc++6; do
    dpkg-deb -f "$deb" Depends | grep -q "$library" || fail "Depends lacks $library: $(dpkg-deb -f "$deb" Depends)"
  done
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$tmp/files"
  installed_files | sed 's|^|./usr/|' | sort | diff - "$tmp/files" >"$tmp/diff" || {
    cat "$tmp/diff"; fail "$deb holds other files than expected"; }
  rm -rf "$tmp/unpacked"
  dpkg-deb -x "$deb" "$tmp/unpacked"
  for program in varnel varlist; do check_shipped_program "$tmp/unpacked/usr/bin/$program"; done
  for page in varnel.1.gz varlist.1.gz; do check_gzip "$tmp/unpacked/usr/share/man/man1/$page"; done
  check_gzip "$tmp/unpacked/usr/share/doc/varnel/changelog.gz"
  zcat "$tmp/unpacked/usr/share/doc/varnel/changelog.gz" | cmp -s - "$src/debian/changelog" || fail "$deb: changelog.gz is not debian/changelog"
  cmp -s "$tmp/unpacked/usr/share/doc/varnel/copyright" "$src/debian/copyright" || fail "$deb: copyright is not debian/copyright"
  cmp -s "$tmp/unpacked/usr/share/bash-completion/completions/varnel" "$src/packaging/completion/varnel.bash" \
    || fail "$deb: the bash completion is not packaging/completion/varnel.bash"
}

# A lintian run that must report no error or warning.
lintian_clean() {
  if ! lintian --pedantic --fail-on error,warning "$1" >"$tmp/lintian" 2>&1 \
      || grep -q '^[EW]: \|^Skipping\|No packages selected' "$tmp/lintian"; then
    cat "$tmp/lintian"; fail "lintian reports errors or warnings on $1, or did not check it"
  fi
}

# The files of the tree, relative to it: what git tracks or would add, or
# everything; never a build directory inside it (one with a CMakeCache.txt,
# such as b/ of "cmake -S . -B b").
tree_files() {
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$src" ls-files -co --exclude-standard
  else
    (cd "$src" && find . -type f | sed 's|^\./||')
  fi >"$tmp/listed"
  grep '\(^\|/\)CMakeCache\.txt$' "$tmp/listed" | sed 's|CMakeCache\.txt$||' >"$tmp/build-dirs" || true
  (cd "$src" && find . -name CMakeCache.txt -not -path './.git/*' | sed 's|^\./||; s|CMakeCache\.txt$||') >>"$tmp/build-dirs"
  while read -r f; do
    [ -f "$src/$f" ] || continue
    inside=no
    while read -r d; do
      case $f in "$d"*) [ -n "$d" ] && inside=yes && break ;; esac
    done <"$tmp/build-dirs"
    [ $inside = no ] && printf '%s\n' "$f"
  done <"$tmp/listed"
}

case $check in
licence)
  # Every source file opens with the SPDX line (a script after its #! line).
  tree_files >"$tmp/all"
  grep -E '(\.(cpp|h|sh|bash|cmake|1)|CMakeLists\.txt|^debian/rules)$' "$tmp/all" >"$tmp/sources"
  [ -s "$tmp/sources" ] || fail "no source files found in $src"
  count=0
  while read -r f; do
    [ -f "$src/$f" ] || continue
    head -n 2 "$src/$f" | grep -q 'SPDX-License-Identifier: MIT' || fail "$f lacks 'SPDX-License-Identifier: MIT' at its top"
    count=$((count + 1))
  done <"$tmp/sources"
  # debian/copyright carries the text of LICENSE.
  awk 'p { print } prev == "" && /^License: Expat$/ { p = 1 } { prev = $0 }' "$src/debian/copyright" \
    | sed 's/^ //; s/^\.$//' >"$tmp/copyright-text"
  sed '1,/^Copyright/d' "$src/LICENSE" | sed '/./,$!d' >"$tmp/licence-text"
  diff "$tmp/licence-text" "$tmp/copyright-text" >"$tmp/diff" || { cat "$tmp/diff"; fail "debian/copyright's licence text is not LICENSE's"; }
  grep -q '^MIT License$' "$src/LICENSE" || fail "LICENSE is not the MIT licence"
  echo "$count source files carry the SPDX line"
  ;;
install)
  cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cmake --install"; }
  (cd "$tmp/prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$tmp/files"
  installed_files | sort | diff - "$tmp/files" >"$tmp/diff" || { cat "$tmp/diff"; fail "the install holds other files than expected"; }
  for f in bin/varnel bin/varlist; do
    [ -x "$tmp/prefix/$f" ] || fail "$f not installed as a program"
  done
  for page in varnel.1 varlist.1; do
    check_gzip "$tmp/prefix/share/man/man1/$page.gz"
    zcat "$tmp/prefix/share/man/man1/$page.gz" | cmp -s - "$build/man/$page" || fail "$page.gz is not the page of the build"
  done
  check_gzip "$tmp/prefix/share/doc/varnel/changelog.gz"
  # Both programs tell the project's version.
  for name in varnel varlist; do
    out=$("$tmp/prefix/bin/$name" --version </dev/null) || fail "$name --version failed"
    [ "$out" = "$name $version" ] || fail "$name --version printed '$out', not '$name $version'"
  done
  # The installed varlist runs: an empty directory gives its failure text.
  mkdir "$tmp/bbs"
  status=0
  RA="$tmp/bbs" "$tmp/prefix/bin/varlist" </dev/null >"$tmp/out" || status=$?
  [ "$status" -eq 1 ] || fail "installed varlist exited with $status"
  printf '\n\nUnable to open %s/bbs/FGROUPS.RA!\n' "$tmp" | cmp -s - "$tmp/out" || fail "installed varlist printed $(cat "$tmp/out")"
  ;;
man_pages)
  need mandoc
  for name in varnel varlist; do
    page=$build/man/$name.1
    out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc failed on $page: $out"
    [ -z "$out" ] || fail "$out"
    # The header carries the project's version.
    grep -q "^\.TH [A-Z]* 1 [0-9-]* \"varnel $version\" " "$page" || fail "$page: header is $(grep '^\.TH' "$page")"
    # The NAME line as whatis and apropos print it ("%-20s - %s") fits 80 columns.
    line=$(sed -n '/^\.SH NAME$/{n;p;q}' "$page")
    [ "${line%% \\- *}" = "$name" ] || fail "$page: NAME line is '$line'"
    whatis=$(printf '%-20s - %s' "$name (1)" "${line#* \\- }")
    [ ${#whatis} -le 80 ] || fail "$page: the NAME line takes ${#whatis} columns: $whatis"
    # Each page points to the other.
    other=varlist; [ "$name" = varnel ] || other=varnel
    sed -n '/^\.SH SEE ALSO$/,/^\.SH/p' "$page" | grep -q "^\.BR $other (1)" || fail "$page: SEE ALSO does not name $other(1)"
  done
  ;;
deb)
  need cpack
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cpack"; }
  deb=$(ls "$tmp"/deb/varnel_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { cat "$tmp/log"; fail "no varnel_*.deb made"; }
  check_deb "$deb"
  ;;
autopkgtest)
  # debian/tests/demo, as autopkgtest runs it, on the package cpack makes:
  # its programs unpacked and first on PATH, in a copy of the source tree.
  need cpack
  need dpkg-deb
  grep -qx 'Tests: demo' "$src/debian/tests/control" || fail "debian/tests/control does not name the demo test"
  [ -x "$src/debian/tests/demo" ] || fail "debian/tests/demo is not executable"
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cpack"; }
  dpkg-deb -x "$(ls "$tmp"/deb/varnel_*.deb | head -n 1)" "$tmp/unpacked"
  mkdir "$tmp/work"
  (cd "$src" && PATH="$tmp/unpacked/usr/bin:$PATH" AUTOPKGTEST_TMP="$tmp/work" \
     VARNEL_DEMO_CONFIG="$build/tools/varnel-demo-config" sh debian/tests/demo) >"$tmp/demo.log" 2>&1 \
    || { cat "$tmp/demo.log"; fail "debian/tests/demo"; }
  cat "$tmp/demo.log"
  grep -qx "varnel: $tmp/unpacked/usr/bin/varnel, varlist: $tmp/unpacked/usr/bin/varlist" "$tmp/demo.log" \
    || fail "debian/tests/demo did not run the packaged programs"
  ;;
source_package)
  need dpkg-buildpackage
  need dh
  # A clean copy of the tree.
  tree=$tmp/varnel-$version
  mkdir "$tree"
  tree_files >"$tmp/copy"
  tar -cf - -C "$src" -T "$tmp/copy" | tar -xf - -C "$tree"
  # The source package, debian/tests included, before the build fills the tree.
  need dpkg-source
  need lintian
  (cd "$tmp" && dpkg-source -b "varnel-$version") >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "dpkg-source -b"; }
  lintian_clean "$tmp/varnel_$version.dsc"
  # The files as they stand before the build, to see what it leaves.
  git -C "$tree" init -q && git -C "$tree" add -A
  (cd "$tree" && env -u MAKEFLAGS -u DEB_BUILD_PROFILES DEB_BUILD_OPTIONS="parallel=$jobs" \
      dpkg-buildpackage -us -uc -b) >"$tmp/log" 2>&1 || { tail -n 60 "$tmp/log"; fail "dpkg-buildpackage"; }
  # It ran the test suite, and it passed.
  grep -q '100% tests passed' "$tmp/log" || { tail -n 60 "$tmp/log"; fail "dpkg-buildpackage did not run the tests"; }
  grep 'tests passed' "$tmp/log"
  # What the build left in the tree is all ignored (.gitignore), as after
  # the README's own steps.
  git -C "$tree" status --porcelain --untracked-files=all | grep '^??' >"$tmp/left" || true
  [ ! -s "$tmp/left" ] || { cat "$tmp/left"; fail "dpkg-buildpackage left files that .gitignore does not name"; }
  deb=$(ls "$tmp"/varnel_"$version"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { tail -n 60 "$tmp/log"; fail "no varnel_${version}_*.deb made"; }
  check_deb "$deb"
  # The same package as CPack's.
  need cpack
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/cpack" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cpack"; }
  for field in Package Version Architecture Maintainer Section Priority Depends Description; do
    dpkg-deb -f "$deb" "$field" >"$tmp/field.dpkg"
    dpkg-deb -f "$tmp"/cpack/varnel_*.deb "$field" >"$tmp/field.cpack"
    diff "$tmp/field.dpkg" "$tmp/field.cpack" >"$tmp/diff" || { cat "$tmp/diff"; fail "$field differs from CPack's package"; }
  done
  ;;
without_test_tools)
  # A machine without GoogleTest and libvterm, as far as CMake can see:
  # find_package(GTest) and pkg-config's vterm both fail loudly.
  mkdir "$tmp/modules" "$tmp/bin"
  echo 'message(FATAL_ERROR "find_package(GTest) was called")' >"$tmp/modules/FindGTest.cmake"
  cat >"$tmp/bin/pkg-config" <<EOF
#!/bin/sh
for a in "\$@"; do
  case \$a in *vterm*|*gtest*|*gmock*) echo "pkg-config was asked for \$a" | tee -a "$tmp/asked" >&2; exit 1 ;; esac
done
exec pkg-config "\$@"
EOF
  chmod +x "$tmp/bin/pkg-config"
  no_gtest=-DCMAKE_MODULE_PATH=$tmp/modules
  no_vterm=-DPKG_CONFIG_EXECUTABLE=$tmp/bin/pkg-config
  # Either one stops a configuration with the tests.
  for hidden in "$no_gtest" "$no_vterm"; do
    rm -rf "$tmp/b"
    if cmake -S "$src" -B "$tmp/b" "$hidden" >"$tmp/log" 2>&1; then
      cat "$tmp/log"; fail "configured with the tests although $hidden hides what they need"
    fi
    grep -q 'find_package(GTest) was called\|pkg-config was asked for' "$tmp/log" || { cat "$tmp/log"; fail "configure failed otherwise"; }
  done
  # Without them: the plain commands, no build type given.
  rm -rf "$tmp/b" "$tmp/asked"
  cmake -S "$src" -B "$tmp/b" -DBUILD_TESTING=OFF "$no_gtest" "$no_vterm" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "configure with -DBUILD_TESTING=OFF"; }
  [ ! -s "$tmp/asked" ] || { cat "$tmp/asked"; fail "configure with -DBUILD_TESTING=OFF looked for what the tests need"; }
  grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$tmp/b/CMakeCache.txt" || fail "the default build type is $(grep '^CMAKE_BUILD_TYPE:' "$tmp/b/CMakeCache.txt")"
  cmake --build "$tmp/b" -j "$jobs" >"$tmp/log" 2>&1 || { tail -n 40 "$tmp/log"; fail "build with -DBUILD_TESTING=OFF"; }
  # The two programs and nothing else: no tests, no benchmarks, no demo writer.
  (cd "$tmp/b" && find . -name CMakeFiles -prune -o -type f -perm -u+x -print | sort) >"$tmp/programs"
  printf '%s\n' ./list/varlist ./shell/varnel | diff - "$tmp/programs" >"$tmp/diff" || { cat "$tmp/diff"; fail "other programs than the two were built"; }
  # Where a mount namespace can be had (root), the same with the packages'
  # files really out of sight: an empty directory or file bound over each.
  if command -v unshare >/dev/null && unshare -m true 2>/dev/null && command -v dpkg >/dev/null; then
    dpkg -L libgtest-dev libgmock-dev libvterm-dev 2>/dev/null \
      | grep -E '/(gtest|gmock|GTest|googletest)$|/vterm[^/]*$|/lib(gtest|gmock)[^/]*$|/(gtest|gmock)[^/]*\.pc$' \
      | sort >"$tmp/hide"
    mkdir "$tmp/empty" && : >"$tmp/empty-file"
    cat >"$tmp/hidden.sh" <<'EOF'
#!/bin/sh
# hidden.sh LIST EMPTY_DIR EMPTY_FILE COMMAND...: COMMAND with LIST's paths hidden.
set -e
list=$1 dir=$2 file=$3; shift 3
last=/nothing-hidden-yet
while read -r p; do
  case $p in "$last"/*) continue ;; esac
  if [ -d "$p" ]; then mount --bind "$dir" "$p"; last=$p; elif [ -e "$p" ]; then mount --bind "$file" "$p"; fi
done <"$list"
exec "$@"
EOF
    hidden() { unshare -m sh "$tmp/hidden.sh" "$tmp/hide" "$tmp/empty" "$tmp/empty-file" "$@"; }
    hidden sh -c '! pkg-config --exists vterm && [ ! -e /usr/include/gtest/gtest.h ]' || fail "the packages' files are still in sight"
    rm -rf "$tmp/b"
    if hidden cmake -S "$src" -B "$tmp/b" >"$tmp/log" 2>&1; then cat "$tmp/log"; fail "configured with the tests without GoogleTest and libvterm"; fi
    rm -rf "$tmp/b"
    hidden cmake -S "$src" -B "$tmp/b" -DBUILD_TESTING=OFF >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "configure with -DBUILD_TESTING=OFF, packages hidden"; }
    hidden cmake --build "$tmp/b" -j "$jobs" >"$tmp/log" 2>&1 || { tail -n 40 "$tmp/log"; fail "build with -DBUILD_TESTING=OFF, packages hidden"; }
    [ -x "$tmp/b/shell/varnel" ] && [ -x "$tmp/b/list/varlist" ] || fail "the programs were not built with the packages hidden"
    echo "also built with $(wc -l <"$tmp/hide") paths of libgtest-dev, libgmock-dev and libvterm-dev hidden"
  fi
  ;;
shared_runtime)
  # The system's C++ runtime, shared, so that its fixes reach the programs.
  need ldd
  for program in "$varnel" "$varlist"; do
    ldd "$program" >"$tmp/ldd" 2>&1 || { cat "$tmp/ldd"; fail "ldd $program"; }
    grep -q '^[[:space:]]*libstdc++\.so' "$tmp/ldd" || { cat "$tmp/ldd"; fail "$program does not load the shared libstdc++"; }
    echo "$program: $(grep '^[[:space:]]*libstdc++\.so' "$tmp/ldd" | sed 's/^[[:space:]]*//; s/ (0x.*//')"
  done
  ;;
hardening)
  need hardening-check
  for program in "$varnel" "$varlist"; do
    hardening-check --nocfprotection "$program" || fail "hardening-check on $program"
  done
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "ok: $check"
