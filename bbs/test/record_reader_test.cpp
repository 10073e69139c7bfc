// SPDX-License-Identifier: MIT
// Views over record bytes and the reader that hands them out for a whole
// file, piece by piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "bbs/record_reader.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"

namespace bbs {
namespace {

using testing_support::AreaShape;
using testing_support::concat;
using testing_support::make_area;
using testing_support::make_group;
using testing_support::TempDir;
using testing_support::write_bytes;

// Bytes spelled by hand at the places the file formats give.
TEST(RecordViews, ReadTheFieldsWhereTheFilesHaveThem) {
  // The filler 0xEE differs from the expected values, so a field read from a wrong offset shows
  // up.
  std::vector<std::uint8_t> g(153, 0xEE);
  g[0] = 0x01, g[1] = 0x02;                      // lead_word
  g[2] = 3, g[3] = 'A', g[4] = 'b', g[5] = 'c';  // name
  g[43] = 0x34, g[44] = 0x12;                    // security
  for (int i = 0; i < 4; ++i) g[45 + i] = static_cast<std::uint8_t>(0xA0 + i), g[49 + i] = static_cast<std::uint8_t>(0xB0 + i);
  const GroupView group(g.data());
  // The numbers are little-endian: byte 0 holds the low half, so 0x01, 0x02 reads as 0x0201.
  EXPECT_EQ(group.lead_word(), 0x0201);
  EXPECT_EQ(group.name_length(), 3);
  EXPECT_EQ(group.name_text(), "Abc");
  EXPECT_EQ(group.security(), 0x1234);
  EXPECT_EQ(group.flags(), (FlagBytes{0xA0, 0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(group.aux_flags(), (FlagBytes{0xB0, 0xB1, 0xB2, 0xB3}));
  EXPECT_FALSE(group.is_empty());
  // The view keeps pointing into the vector, so the vector may be written to but must not be
  // resized while the view is in use.
  g[2] = 0;
  EXPECT_TRUE(group.is_empty());  // a view sees the bytes as they are now
  g[2] = 200;
  EXPECT_EQ(group.name_text().size(), 40u);  // clamped to the field

  std::vector<std::uint8_t> a(168, 0xEE);
  a[4] = 2, a[5] = 'X', a[6] = 'y';  // name
  a[46] = 5, a[47] = 'D';            // path length, drive letter
  a[111] = 0x07, a[112] = 0x01;      // group
  // The blocks lie in the file as upload, download, list, which is not the order of the Access
  // enumerators. Three different levels show a block taken for another.
  a[118] = 1, a[128] = 2, a[138] = 3;
  a[119] = 0, a[129] = 0, a[139] = 0;
  // Flags start 2 bytes into a block and aux flags 6 bytes in: 128 + 2 = 130 for download, 138 + 6
  // = 144 for list.
  for (int i = 0; i < 4; ++i) a[130 + i] = static_cast<std::uint8_t>(i), a[144 + i] = static_cast<std::uint8_t>(9 - i);
  a[148] = 4, a[149] = 0, a[150] = 0, a[151] = 0, a[152] = 0xEF, a[153] = 0xBE;  // alt_groups
  a[154] = 42;                                                                   // device
  const AreaView area(a.data());
  EXPECT_EQ(area.name_text(), "Xy");
  EXPECT_EQ(area.path_length(), 5);
  EXPECT_EQ(area.drive(), 'D');
  EXPECT_EQ(area.group(), 0x0107);
  EXPECT_EQ(area.security(Access::upload), 1);
  EXPECT_EQ(area.security(Access::download), 2);
  EXPECT_EQ(area.security(Access::list), 3);
  EXPECT_EQ(area.flags(Access::download), (FlagBytes{0, 1, 2, 3}));
  EXPECT_EQ(area.aux_flags(Access::list), (FlagBytes{9, 8, 7, 6}));
  // The main group comes first, then the three alt groups in file order, with zeros kept.
  EXPECT_EQ(area.groups(), (std::array<std::uint16_t, 4>{0x0107, 4, 0, 0xBEEF}));
  EXPECT_EQ(area.device(), 42);
  // There are three alt groups, so 3 is the first index out of range.
  EXPECT_THROW(area.alt_group(3), std::out_of_range);
}

TEST(RecordViews, AnAreaBelongsToEachOfItsGroupsOnceAndZeroIsNoGroup) {
  struct Case {
    std::uint16_t group, a0, a1, a2;
    std::vector<std::uint16_t> groups;
  };
  // Groups are expected in the order they first appear: 5, 7, 5, 7 gives 5 and 7, and 0, 9, 0, 9
  // gives 9 alone.
  const Case cases[] = {
      {3, 0, 0, 0, {3}},       {1, 1, 2, 0, {1, 2}},    {0, 0, 0, 0, {}},
      {5, 7, 5, 7, {5, 7}},    {0, 9, 0, 9, {9}},       {2, 3, 4, 1, {2, 3, 4, 1}},
      {0, 0, 0, 65535, {65535}},
  };
  for (const Case& c : cases) {
    AreaShape s;
    s.group = c.group;
    s.alt[0] = c.a0, s.alt[1] = c.a1, s.alt[2] = c.a2;
    const AreaRecord owned = make_area(s);
    const AreaView view(owned.data());
    std::vector<std::uint16_t> seen;
    view.for_each_group([&](std::uint16_t n) { seen.push_back(n); });
    EXPECT_EQ(seen, c.groups) << c.group << " " << c.a0 << " " << c.a1 << " " << c.a2;
    // The same rule as area_belongs_to, for every group there is.
    for (std::uint32_t n = 1; n <= 65535; ++n) {
      // The counter is wider than a group number because a 16-bit one would wrap from 65535 to 0
      // and never end the loop; hence the casts.
      const bool listed = std::find(seen.begin(), seen.end(), n) != seen.end();
      if (area_belongs_to(view, static_cast<std::uint16_t>(n)) != listed ||
          area_belongs_to(owned, static_cast<std::uint16_t>(n)) != listed) {
        ADD_FAILURE() << "group " << n << " of " << c.group << " " << c.a0 << " " << c.a1 << " " << c.a2;
        // One mismatch is enough for a case; going on could report thousands.
        break;
      }
    }
  }
}

// The names are owned strings, so they outlast the buffer the views looked into.
struct Loaded {
  Errno error;
  std::vector<std::string> names;
  std::uint64_t bytes;
};

// Every record of the file at `path` through a buffer of `buffer_size` bytes.
template <class View>
Loaded load(const std::string& path, std::size_t buffer_size, std::size_t max = SIZE_MAX) {
  File f;
  if (Errno e = open_for_reading(f, path)) return {e, {}, 0};
  std::vector<std::uint8_t> buffer(buffer_size);
  Loaded out{0, {}, 0};
  out.error = read_in_pieces<View>(f, buffer, max, &out.bytes, [&](std::size_t index, View v) {
    // The reader's index starts at 0 and has no gaps, so it equals the number of names collected
    // so far.
    EXPECT_EQ(index, out.names.size());
    // The text must be copied here, since the next piece is read over the same buffer.
    out.names.emplace_back(v.name_text());
  });
  EXPECT_EQ(f.close(), 0);
  return out;
}

TEST(ReadInPieces, GivesTheWholeRecordsInOrder) {
  TempDir dir;
  auto bytes = concat<GroupRecord>({make_group("One"), testing_support::empty_group(), make_group("Three")});
  bytes.resize(bytes.size() + 10, 0x55);  // not a record
  write_bytes(dir.file("FGROUPS.RA"), bytes);
  write_bytes(dir.file("EMPTY.RA"), {});
  const std::vector<std::string> all = {"One", "", "Three"};
  struct Case {
    const char* file;
    std::size_t buffer, max;
    std::vector<std::string> names;
    std::uint64_t bytes;
  };
  // The file is 3 * 153 + 10 = 469 bytes. A buffer of 307 holds two whole records, so 306 bytes
  // are asked for first, and the second read gets the other 163: one record and the loose 10
  // bytes, which are counted but not handed. With a maximum of 2, no more than 306 bytes are asked
  // for, so the loose bytes are not counted.
  const Case cases[] = {
      {"FGROUPS.RA", 1 << 20, SIZE_MAX, all, 3 * 153 + 10},
      {"FGROUPS.RA", 153, SIZE_MAX, all, 3 * 153 + 10},      // a record a piece
      {"FGROUPS.RA", 2 * 153 + 1, SIZE_MAX, all, 3 * 153 + 10},  // room for two
      {"FGROUPS.RA", 1 << 20, 2, {"One", ""}, 2 * 153},
      {"FGROUPS.RA", 153, 2, {"One", ""}, 2 * 153},
      {"EMPTY.RA", 1 << 20, SIZE_MAX, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " buffer " + std::to_string(c.buffer) + " max " + std::to_string(c.max));
    const Loaded got = load<GroupView>(dir.file(c.file), c.buffer, c.max);
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(got.names, c.names);
    EXPECT_EQ(got.bytes, c.bytes);
  }
}

// More than one piece of 1 MiB: the records across the piece boundary and
// the last one come out whole.
std::vector<std::uint8_t> many_areas(std::size_t count) {
  std::vector<AreaRecord> areas;
  for (std::size_t i = 0; i < count; ++i) {
    AreaShape s;
    s.name = "Area " + std::to_string(i);
    // The seed wraps after 256 areas; the name is what tells each area apart.
    s.seed = static_cast<std::uint8_t>(i);
    areas.push_back(make_area(s));
  }
  return concat(areas);
}

TEST(ReadInPieces, ReadsAFileOfSeveralPieces) {
  TempDir dir;
  constexpr std::size_t count = 14000;  // 2.2 MiB
  write_bytes(dir.file("FILES.RA"), many_areas(count));
  const Loaded got = load<AreaView>(dir.file("FILES.RA"), 1 << 20);
  EXPECT_EQ(got.error, 0);
  ASSERT_EQ(got.names.size(), count);
  // A piece of 1 MiB holds 1048576 / 168 = 6241 whole records, so index 6240 is the last of the
  // first piece and 6241 the first of the second.
  for (std::size_t i : {std::size_t{0}, std::size_t{6240}, std::size_t{6241}, count - 1})
    EXPECT_EQ(got.names[i], "Area " + std::to_string(i));
}

TEST(ReadInPieces, AFailedReadKeepsTheWholeRecordsBeforeIt) {
  TempDir dir;
  write_bytes(dir.file("FILES.RA"), many_areas(14000));
  // The fault is limited to reads, so opening the file does not count towards `fail_at`.
  FaultPlan plan;
  plan.only = FileOp::read;
  plan.fail_at = 2;  // the second piece
  arm_faults(plan);
  const Loaded got = load<AreaView>(dir.file("FILES.RA"), 1 << 20);
  disarm_faults();
  EXPECT_EQ(got.error, EIO);
  // Exactly the first piece arrives: 6241 records, the last of them "Area 6240".
  EXPECT_EQ(got.names.size(), (1024u * 1024u) / AreaRecord::size);
  EXPECT_EQ(got.names.back(), "Area " + std::to_string(got.names.size() - 1));
}

TEST(ReadInPieces, ADirectoryOrAMissingFileCannotBeOpened) {
  TempDir dir;
  ::mkdir(dir.file("FILES.RA").c_str(), 0755);
  File f;
  EXPECT_EQ(open_for_reading(f, dir.file("FILES.RA")), EISDIR);
  // A directory found after the open is closed again before the refusal, so no descriptor stays
  // held and the same File can be used for the next attempt.
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(open_for_reading(f, dir.file("NONE.RA")), ENOENT);
  EXPECT_FALSE(f.is_open());
}

}  // namespace
}  // namespace bbs
