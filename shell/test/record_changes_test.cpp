// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/record_changes.h"

namespace shell {
namespace {

using catalogue::Access;
using catalogue::AttributeSet;
using catalogue::DiskRecord;

// Every byte of the record lies in exactly one field (or, where the layout
// leaves bytes uninterpreted, in none when `complete` is false).
void expect_disjoint(const std::vector<Field>& layout, std::size_t size, bool complete) {
  // Counts how many fields claim each byte: 0 is a gap, 2 or more an overlap.
  std::vector<int> owners(size, 0);
  for (const Field& f : layout) {
    ASSERT_GT(f.width, 0u) << f.label;
    // Has to come before the counting loop, which would otherwise write past the end of `owners`.
    // A failed ASSERT leaves only this helper, so the caller goes on to its next layout.
    ASSERT_LE(f.offset + f.width, size) << f.label;
    for (std::size_t i = f.offset; i < f.offset + f.width; ++i) ++owners[i];
  }
  for (std::size_t i = 0; i < size; ++i) {
    EXPECT_LE(owners[i], 1) << "byte " << i;
    if (complete) {
      EXPECT_EQ(owners[i], 1) << "byte " << i;
    }
  }
}

// Group and disk records must be covered without gaps. The area layout may leave bytes out, so
// only overlaps and overruns count against it.
TEST(RecordFields, LayoutsAreDisjointAndCoverTheOwnedRecordsWhole) {
  expect_disjoint(group_fields(), bbs::GroupRecord::size, true);
  expect_disjoint(disk_fields(), DiskRecord::size, true);
  expect_disjoint(area_fields(), bbs::AreaRecord::size, false);
  // Each slot brings three fields, its security, flags and aux flags; the 3 and the 4 are the
  // fields that belong to no slot.
  EXPECT_EQ(disk_fields().size(), 3u + 3 * catalogue::slot_count + 4);
}

// One setter call, and the one field it must be reported as.
template <class Rec>
struct SetterCase {
  // Shown in the failure trace, to tell the cases of one table apart.
  std::string what;
  // Gets a copy of the base record and may call more than one setter, as long as they all touch
  // the same field.
  std::function<void(Rec&)> set;
  std::string field, before, after;  // both empty: only that they differ
};

// Runs each case on its own copy of `base`, so changes do not add up from case to case, and
// demands exactly one reported change with the expected name and values.
template <class Rec>
void expect_cases(const std::vector<Field>& layout, const std::vector<SetterCase<Rec>>& cases, const Rec& base) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rec after = base;
    c.set(after);
    const auto changes = changed_fields(layout, base.bytes(), after.bytes(), true);
    // Two entries would mean a setter spilling into a neighbouring field, and none a change that
    // went unseen. It also guards the use of changes[0] below.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].field, c.field);
    // For cases that give no values it is enough that the two texts differ.
    if (c.before.empty() && c.after.empty()) {
      EXPECT_NE(changes[0].before, changes[0].after);
      continue;
    }
    EXPECT_EQ(changes[0].before, c.before);
    EXPECT_EQ(changes[0].after, c.after);
  }
}

TEST(RecordFields, EachGroupSetterIsNamedAsItsFieldWithBothValues) {
  bbs::GroupRecord g;
  g.set_name_length(5);
  // Name characters count from 1 and the literal from 0, hence i - 1.
  for (std::size_t i = 1; i <= 5; ++i) g.set_name_char(i, static_cast<std::uint8_t>("Games"[i - 1]));
  g.set_security(10);
  using G = bbs::GroupRecord;
  // Some values are picked to show the layout: 300 does not fit in one byte, and 513 is 2 * 256 +
  // 1, so both bytes of the lead word change. Length 4 cuts "Games" to "Game" without touching its
  // characters. Character 31 lies past the length of 5, so the name reads the same on both sides
  // and only the added note shows the change.
  expect_cases<G>(group_fields(),
                  {{"security", [](G& r) { r.set_security(300); }, "security", "10", "300"},
                   {"flags", [](G& r) { r.set_flags({1, 0x20, 0, 0xFF}); }, "flags", "00 00 00 00", "01 20 00 FF"},
                   {"aux flags", [](G& r) { r.set_aux_flags({0, 0, 0, 9}); }, "aux flags", "00 00 00 00", "00 00 00 09"},
                   {"name length", [](G& r) { r.set_name_length(4); }, "name", "\"Games\"", "\"Game\""},
                   {"a name character", [](G& r) { r.set_name_char(1, 'N'); }, "name", "\"Games\"", "\"Names\""},
                   {"a byte past the name", [](G& r) { r.set_name_char(31, 7); }, "name", "\"Games\"",
                    "\"Games\" (bytes past the name)"},
                   {"lead word", [](G& r) { r.set_u16le(0, 513); }, "lead word", "0", "513"},
                   {"the tail", [](G& r) { r.set_u8(G::size - 1, 1); }, "trailing bytes",
                    std::string(), std::string()}},
                  g);
}

TEST(RecordFields, EachAreaSetterIsNamedAsItsField) {
  bbs::AreaRecord a;
  // Gives the drive a printable starting value, so the table can expect 'C' before and 'E' after.
  a.set_drive('C');
  using A = bbs::AreaRecord;
  // Alternate groups are numbered from 0 in the setter and from 1 in the label, so index 2 is "alt
  // group 3". The name case calls two setters and still counts as one change, because length and
  // characters belong to the same field.
  expect_cases<A>(area_fields(),
                  {{"drive", [](A& r) { r.set_drive('E'); }, "drive", "'C'", "'E'"},
                   {"device", [](A& r) { r.set_device(17); }, "device", "0", "17"},
                   {"upload security", [](A& r) { r.set_security(bbs::Access::upload, 5); }, "upload security", "0", "5"},
                   {"download flags", [](A& r) { r.set_flags(bbs::Access::download, {0, 0, 0, 1}); },
                    "download flags", "00 00 00 00", "00 00 00 01"},
                   {"list aux flags", [](A& r) { r.set_aux_flags(bbs::Access::list, {2, 0, 0, 0}); },
                    "list aux flags", "00 00 00 00", "02 00 00 00"},
                   {"alt group 3", [](A& r) { r.set_alt_group(2, 4); }, "alt group 3", "0", "4"},
                   {"name", [](A& r) { r.set_name_length(1), r.set_name_char(1, 'X'); }, "name", "\"\"", "\"X\""}},
                  a);
  // A byte no field interprets is still seen.
  A b = a;
  // Byte 0 belongs to none of the named area fields. The change has to be reported all the same,
  // or a difference between two records could be missed.
  b.set_u8(0, 1);
  const auto changes = changed_fields(area_fields(), a.bytes(), b.bytes(), true);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].field, "other bytes");
}

TEST(RecordFields, DiskSlotsAndChoicesAreNamedByTheirSetAndAccess) {
  using D = DiskRecord;
  D d;
  d.set_drive_byte(' ');
  // Starts at No so that the table can switch it to Yes. The names choice is left as constructed,
  // which reads as Yes.
  d.set_change_flags(catalogue::choice_no);
  const catalogue::Slot offline_list{AttributeSet::offline, Access::list};
  const catalogue::Slot online_group{AttributeSet::online, Access::group};
  // Slot labels join the set and the access, as in "offline List security". The value 7 is neither
  // of the two choices, so it is shown as the number together with the No it counts as.
  expect_cases<D>(disk_fields(),
                  {{"drive", [](D& r) { r.set_drive_byte('E'); }, "drive", "' '", "'E'"},
                   {"offline List security", [&](D& r) { r.set_security(offline_list, 9); },
                    "offline List security", "0", "9"},
                   {"online Group flags", [&](D& r) { r.set_flags(online_group, {1, 1, 1, 1}); },
                    "online Group flags", "00 00 00 00", "01 01 01 01"},
                   {"change flags", [](D& r) { r.set_change_flags(catalogue::choice_yes); }, "change flags", "No", "Yes"},
                   {"an odd choice", [](D& r) { r.set_change_names(7); }, "change names", "Yes", "7 (No)"},
                   {"reserved", [](D& r) { r.fill_reserved(0xAB); }, "reserved",
                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                    "AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB"}},
                  d);
}

TEST(ShownText, NoControlByteReachesTheTerminal) {
  std::string every;
  // Built byte by byte so that the zero byte is included; a string made from a literal would end
  // there.
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    const std::string shown = shown_text(every, utf8);
    for (const char c : shown) {
      // Plain char may be signed, and bytes from 0x80 up would then be negative and wrongly count
      // as below 0x20.
      const auto u = static_cast<unsigned char>(c);
      EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << static_cast<int>(u);
      if (!utf8) {
        // Without UTF-8 the output has to be pure ASCII; with it, bytes from 0x80 up are expected
        // as parts of longer characters.
        EXPECT_LT(u, 0x80);
      }
    }
    // Printable ASCII stays itself.
    EXPECT_EQ(shown_text("Games 1-9 [A]", utf8), "Games 1-9 [A]");
  }
  // Once the escape byte is replaced, the "[2J" behind it is ordinary text and no longer a command
  // that clears the screen.
  EXPECT_EQ(shown_text("\x1b[2J\x84", true), "\xE2\x86\x90[2J\xC3\xA4");  // ← [2J ä
  // In ASCII each byte that cannot be shown becomes one question mark, so five bytes in give five
  // bytes out.
  EXPECT_EQ(shown_text("\x1b[2J\x84", false), "?[2J?");
}

}  // namespace
}  // namespace shell
