// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"

namespace bbs {
namespace {

using testing_support::AreaShape;
using testing_support::concat;
using testing_support::make_area;
using testing_support::make_group;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

struct Seen { std::uint16_t n; std::string name; };

std::vector<Seen> all_groups(const std::string& path, Status* status = nullptr) {
  std::vector<Seen> seen;
  Status s = read_groups(path, [&](std::uint16_t n, const GroupRecord& g) { seen.push_back({n, g.name()}); });
  if (status) *status = s;
  return seen;
}

TEST(ReadGroups, NumbersFromOneCountsEmptyRecordsAndIgnoresATrailingPiece) {
  TempDir dir;
  auto bytes = concat<GroupRecord>({make_group("One"), testing_support::empty_group(), make_group("Three")});
  bytes.resize(bytes.size() + 10, 0x55);
  write_bytes(dir.file("FGROUPS.RA"), bytes);
  Status s;
  auto seen = all_groups(dir.file("FGROUPS.RA"), &s);
  ASSERT_FALSE(s.failed());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].n, 1);
  EXPECT_EQ(seen[1].name, "");
  EXPECT_EQ(seen[2].n, 3);
  EXPECT_EQ(seen[2].name, "Three");
}

TEST(ReadGroups, MissingFileAndDirectoryInPlaceOfFileFail) {
  TempDir dir;
  Status s;
  all_groups(dir.file("FGROUPS.RA"), &s);
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->message(), "Unable to open " + dir.file("FGROUPS.RA"));
  ::mkdir(dir.file("FGROUPS.RA").c_str(), 0755);
  all_groups(dir.file("FGROUPS.RA"), &s);
  ASSERT_TRUE(s.failed());  // only a regular file is opened
  EXPECT_EQ(s->message(), "Unable to open " + dir.file("FGROUPS.RA"));
}

TEST(Paths, AppendOneSlashAndFindLowerCaseNames) {
  TempDir dir;
  EXPECT_EQ(group_file_path(""), "/FGROUPS.RA");
  EXPECT_EQ(group_file_path(dir.path() + "/"), dir.path() + "//FGROUPS.RA");
  EXPECT_EQ(area_file_path(dir.path()), dir.path() + "/FILES.RA");  // none there: the exact name
  write_bytes(dir.file("files.ra"), {});
  write_bytes(dir.file("fgroups.RA"), {});
  write_bytes(dir.file("fGroups.ra"), {});
  EXPECT_EQ(area_file_path(dir.path()), dir.path() + "/files.ra");
  EXPECT_EQ(group_file_path(dir.path()), dir.path() + "/fGroups.ra");  // first in name order
  write_bytes(dir.file("FGROUPS.RA"), {});
  EXPECT_EQ(group_file_path(dir.path()), dir.path() + "/FGROUPS.RA");
}

TEST(RewriteGroupRecord, ChangesOnlyTheFieldsSetInRecordThree) {
  TempDir dir;
  std::vector<GroupRecord> recs;
  for (int i = 0; i < 4; ++i) recs.push_back(make_group("G" + std::to_string(i), 10, {1, 2, 3, 4}, {5, 6, 7, 8}, static_cast<std::uint8_t>(0x30 + i * 17)));
  const auto before = concat(recs);
  const std::string path = dir.file("FGROUPS.RA");
  write_bytes(path, before);
  Status s = rewrite_group_record(path, 3, [](GroupRecord& g) {
    g.set_security(999);
    g.set_flags({0xFF, 0, 0, 0});
  });
  ASSERT_FALSE(s.failed());
  auto after = read_bytes(path);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool owned = i >= 2 * 153 + 43 && i < 2 * 153 + 49;
    if (!owned) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  GroupRecord third(std::span<const std::uint8_t>(after.data() + 2 * 153, 153));
  EXPECT_EQ(third.security(), 999);
  EXPECT_EQ(third.flags(), (FlagBytes{0xFF, 0, 0, 0}));
}

TEST(RewriteGroupRecord, RecordPastTheEndWritesNothing) {
  TempDir dir;
  const std::string path = dir.file("FGROUPS.RA");
  auto bytes = concat<GroupRecord>({make_group("A"), make_group("B")});
  bytes.resize(bytes.size() + 100, 0x11);  // record 3 is only partly there
  write_bytes(path, bytes);
  bool called = false;
  Status s = rewrite_group_record(path, 3, [&](GroupRecord&) { called = true; });
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->kind, Failure::Kind::missing_record);
  EXPECT_FALSE(called);
  EXPECT_EQ(read_bytes(path), bytes);
  EXPECT_TRUE(rewrite_group_record(dir.file("NONE.RA"), 1, [](GroupRecord&) {}).failed());
}

TEST(UpdateAreas, RewritesBelongingRecordsIncludingAltGroupsAndLeavesOthers) {
  TempDir dir;
  const std::string path = dir.file("FILES.RA");
  std::vector<AreaRecord> areas = {
      make_area(AreaShape{"Mine", 2, {0, 0, 0}, "C:\\A", 0x10}),
      make_area(AreaShape{"Other", 3, {0, 0, 0}, "C:\\B", 0x20}),
      make_area(AreaShape{"Alt", 1, {0, 0, 2}, "", 0x30}),
  };
  auto before = concat(areas);
  before.resize(before.size() + 20, 0x77);  // partial record left alone
  write_bytes(path, before);
  std::vector<std::string> changed;
  Status s = update_areas(path, 2, [&](AreaRecord& a) {
    changed.push_back(a.name());
    a.set_device(0xEE);
  });
  ASSERT_FALSE(s.failed());
  EXPECT_EQ(changed, (std::vector<std::string>{"Mine", "Alt"}));
  auto after = read_bytes(path);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool owned = (i == 154 || i == 2 * 168 + 154);
    EXPECT_EQ(after[i], owned ? 0xEE : before[i]) << "byte " << i;
  }
}

TEST(UpdateAreas, EmptyFileGivesAnEmptyPassAndMissingFileFails) {
  TempDir dir;
  write_bytes(dir.file("FILES.RA"), {});
  int calls = 0;
  EXPECT_FALSE(update_areas(dir.file("FILES.RA"), 1, [&](AreaRecord&) { ++calls; }).failed());
  EXPECT_EQ(calls, 0);
  Status s = update_areas(dir.file("NOPE.RA"), 1, [&](AreaRecord&) { ++calls; });
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->message(), "Unable to open " + dir.file("NOPE.RA"));
}

TEST(UpdateAreas, FailedWriteEndsThePassAndIsReported) {
  // The group's records stand apart, so each goes back with a write of its
  // own; the second write fails.
  TempDir dir;
  const std::string path = dir.file("FILES.RA");
  write_bytes(path, concat<AreaRecord>({make_area({"A", 1}), make_area({"X", 2}), make_area({"B", 1}),
                                        make_area({"Y", 2}), make_area({"C", 1})}));
  const auto before = read_bytes(path);
  arm_faults(FaultPlan{2, FileOp::write, ENOSPC});
  int calls = 0;
  Status s = update_areas(path, 1, [&](AreaRecord& a) {
    ++calls;
    a.set_device(1);
  });
  disarm_faults();
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->kind, Failure::Kind::write);
  EXPECT_EQ(calls, 2);  // the third record of the group is never touched
  auto after = read_bytes(path);
  EXPECT_EQ(after[154], 1);
  for (std::size_t r = 1; r < 5; ++r) EXPECT_EQ(after[r * 168 + 154], before[r * 168 + 154]) << "record " << r;
}

// Adjacent records of the group go back with one write: A and B together,
// then C. A write that stops half-way leaves its whole run old.
TEST(UpdateAreas, EachRunOfAdjacentRecordsIsOneWriteAndFailsWhole) {
  TempDir dir;
  const std::string path = dir.file("FILES.RA");
  write_bytes(path, concat<AreaRecord>({make_area({"A", 1}), make_area({"B", 1}), make_area({"X", 2}),
                                        make_area({"C", 1})}));
  const auto before = read_bytes(path);
  auto set_device = [](AreaRecord& a) { a.set_device(1); };

  FaultPlan count_writes;
  count_writes.only = FileOp::write;
  arm_faults(count_writes);
  ASSERT_FALSE(update_areas(path, 1, set_device).failed());
  EXPECT_EQ(counted_operations(), 2);
  disarm_faults();
  const auto done = read_bytes(path);
  for (std::size_t r : {0u, 1u, 3u}) EXPECT_EQ(done[r * 168 + 154], 1) << "record " << r;
  EXPECT_EQ(done[2 * 168 + 154], before[2 * 168 + 154]);

  write_bytes(path, before);
  FaultPlan half_then_fail{1, FileOp::write, ENOSPC};
  half_then_fail.partial = true;  // A whole and nothing of B, then the failure
  arm_faults(half_then_fail);
  Status s = update_areas(path, 1, set_device);
  disarm_faults();
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->kind, Failure::Kind::write);
  EXPECT_EQ(read_bytes(path), before);
}

// The pass read in small pieces: a run of the group's records that a piece
// boundary cuts goes back as two writes, one per piece, and the file ends
// the same whatever the piece. A write failing in the second piece leaves
// the first piece's part of the run new and the rest old.
TEST(UpdateAreas, SmallPiecesSplitRunsAtTheirBoundaries) {
  TempDir dir;
  const std::string path = dir.file("FILES.RA");
  // Records 1 to 4 and 6 are group 1's.
  auto before = concat<AreaRecord>({make_area({"X", 2}), make_area({"A", 1}), make_area({"B", 1}), make_area({"C", 1}),
                                    make_area({"D", 1}), make_area({"Y", 2}), make_area({"E", 1})});
  before.resize(before.size() + 20, 0x66);
  const std::vector<std::string> group = {"A", "B", "C", "D", "E"};
  auto set_device = [](AreaRecord& a) { a.set_device(9); };
  std::vector<std::uint8_t> done = before;
  for (std::size_t r : {1u, 2u, 3u, 4u, 6u}) done[r * AreaRecord::size + 154] = 9;

  struct Case {
    std::size_t piece;  // records
    long writes;        // one per run per piece
    long fail_at;       // the write that fails, 0 for none
    std::vector<std::size_t> new_records;  // after that failure
  };
  const Case cases[] = {
      {1, 5, 0, {}},  {2, 4, 0, {}},  {3, 3, 0, {}}, {4, 3, 0, {}}, {7, 2, 0, {}}, {100, 2, 0, {}},
      {0, 5, 0, {}},  // taken as one record
      {3, 0, 2, {1, 2}},   // records 1-2 in the first piece, 3-4 in the second
      {4, 0, 2, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("piece of " + std::to_string(c.piece) + " records, failing write " + std::to_string(c.fail_at));
    write_bytes(path, before);
    std::vector<std::string> seen;
    FaultPlan plan{c.fail_at, FileOp::write, ENOSPC};
    arm_faults(plan);
    Status s = update_areas(
        path, 1,
        [&](AreaRecord& a) {
          seen.push_back(a.name());
          set_device(a);
        },
        c.piece);
    const long writes = counted_operations();
    disarm_faults();
    if (c.fail_at == 0) {
      ASSERT_FALSE(s.failed()) << s->message();
      EXPECT_EQ(writes, c.writes);
      EXPECT_EQ(seen, group);
      EXPECT_EQ(read_bytes(path), done);
      continue;
    }
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s->kind, Failure::Kind::write);
    std::vector<std::uint8_t> expected = before;
    for (std::size_t r : c.new_records) expected[r * AreaRecord::size + 154] = 9;
    EXPECT_EQ(read_bytes(path), expected);
  }
}

TEST(ReadAreas, NumbersRecordsAndStopsAtAPartialOne) {
  TempDir dir;
  auto bytes = concat<AreaRecord>({make_area({"A", 1}), make_area({"B", 2})});
  bytes.resize(bytes.size() + 167, 0);
  write_bytes(dir.file("FILES.RA"), bytes);
  std::vector<std::uint32_t> ks;
  ASSERT_FALSE(read_areas(dir.file("FILES.RA"), [&](std::uint32_t k, const AreaRecord&) { ks.push_back(k); }).failed());
  EXPECT_EQ(ks, (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace bbs
