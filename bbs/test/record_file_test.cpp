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
  TempDir dir;
  const std::string path = dir.file("FILES.RA");
  write_bytes(path, concat<AreaRecord>({make_area({"A", 1}), make_area({"B", 1}), make_area({"C", 1})}));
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
  EXPECT_EQ(calls, 2);  // the third record is never touched
  auto after = read_bytes(path);
  EXPECT_EQ(after[154], 1);
  EXPECT_EQ(after[168 + 154], before[168 + 154]);
  EXPECT_EQ(after[2 * 168 + 154], before[2 * 168 + 154]);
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
