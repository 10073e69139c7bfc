#!/bin/sh
# SPDX-License-Identifier: MIT
# The byte offsets of the BBS records are written in bbs/record_layout.h
# alone, and varlist (list/) reads its records through the named accessors
# of the views, never by offset.
#   one_layout_check.sh SOURCE_DIR
set -u
root=${1:?usage: one_layout_check.sh SOURCE_DIR}
cd "$root" || exit 1
status=0

fail() {
  echo "$1:" >&2
  echo "$2" >&2
  status=1
}

sources() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/build*'
}

# list/: no offset, no layout, no raw access to record bytes.
hits=$(sources list | xargs grep -nE \
  '_offset|Layout|field::|AccessBlock|bytes\(\)|\bu8\(|u16le|set_u8|set_u16le|quad\(' || true)
[ -z "$hits" ] || fail "list/ names byte offsets of records" "$hits"
# Nor spells one of the BBS records' as a number (those of two digits and
# more: 2 and 4 are everywhere). DISKS.DAT is none of varlist's business.
offsets=$(sed -n '/^struct \(GroupLayout\|AreaLayout\) /,/^};/{
  s/.*field::[A-Za-z0-9]* [a-z_]*{\([0-9][0-9]*\).*/\1/p; s/.*AccessBlock [a-z_]*{\([0-9]*\)}.*/\1/p; }' \
  bbs/record_layout.h | awk '$1 >= 10' | sort -un | paste -sd'|' -)
[ -n "$offsets" ] || fail "bbs/record_layout.h" "no offsets found"
hits=$(find list -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | xargs grep -nwE "$offsets" || true)
[ -z "$hits" ] || fail "list/ spells a record offset ($offsets) as a number" "$hits"

# The field definitions of the records (DISKS.DAT's too), with their
# offsets: one file.
hits=$(sources . | xargs grep -nE \
  'field::(U8|U16|Flags|Text|U16s|FlagSets|Bytes) +[a-z_]+ *\{|AccessBlock +[a-z_]+ *\{|[a-z_]+_offset *= *[0-9]|access_offset *\(' |
  grep -v '^\./bbs/record_layout\.h:' || true)
[ -z "$hits" ] || fail "record offsets written outside bbs/record_layout.h" "$hits"

# And the layout file holds both records.
for layout in GroupLayout AreaLayout DiskLayout; do
  grep -q "^struct $layout " bbs/record_layout.h || fail "bbs/record_layout.h" "no $layout"
done

# The rule that says which areas belong to a group: in bbs/area_record.h.
hits=$(sources . | xargs grep -nE 'alt_group\(0\) *== *|groups\(\)\[[0-9]\] *== *|g\[[0-9]\] *== *n' |
  grep -v '^\./bbs/area_record\.h:' | grep -v '/test/' || true)
[ -z "$hits" ] || fail "a membership rule outside bbs/area_record.h" "$hits"

[ $status -eq 0 ] && echo "record offsets: bbs/record_layout.h only; list/ reads through views"
exit $status
