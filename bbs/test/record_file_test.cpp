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
using testing_support::TempDir;
using testing_support::write_bytes;

// Tests the passes over FGROUPS.RA and FILES.RA and the search for the files' names, on real files
// in a temporary directory. Helpers run a pass and collect what its callback is handed, so that a
// test can compare numbers, names and order at once. Injected faults count the read operations or
// make one of them fail. The plan stays in force between arm_faults and disarm_faults, so each
// test brackets just the pass it measures.
struct Seen { std::uint16_t n; std::string name; };

// The outcome is stored only when the caller asks for it; the records handed before a failure are
// returned either way.
std::vector<Seen> all_groups(const std::string& path, Status* status = nullptr) {
  std::vector<Seen> seen;
  Status s = read_groups(path, [&](std::uint16_t n, const GroupRecord& g) { seen.push_back({n, g.name()}); });
  if (status) *status = s;
  return seen;
}

TEST(ReadGroups, NumbersFromOneCountsEmptyRecordsAndIgnoresATrailingPiece) {
  TempDir dir;
  auto bytes = concat<GroupRecord>({make_group("One"), testing_support::empty_group(), make_group("Three")});
  // Ten bytes are too few for a 153-byte record. They are not zero, so a record wrongly made from
  // them would not pass for an empty one.
  bytes.resize(bytes.size() + 10, 0x55);
  write_bytes(dir.file("FGROUPS.RA"), bytes);
  Status s;
  auto seen = all_groups(dir.file("FGROUPS.RA"), &s);
  ASSERT_FALSE(s.failed());
  ASSERT_EQ(seen.size(), 3u);
  // Numbers start at 1 and the empty record uses up number 2, so "Three" keeps the number of its
  // place in the file.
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
  EXPECT_EQ(s->message(), "Unable to open " + dir.file("FGROUPS.RA") + ": " + describe_errno(ENOENT));
  ::mkdir(dir.file("FGROUPS.RA").c_str(), 0755);
  all_groups(dir.file("FGROUPS.RA"), &s);
  ASSERT_TRUE(s.failed());  // only a regular file is opened
  EXPECT_EQ(s->message(), "Unable to open " + dir.file("FGROUPS.RA") + ": " + describe_errno(EISDIR));
}

TEST(Paths, AppendOneSlashAndFindLowerCaseNames) {
  TempDir dir;
  EXPECT_EQ(group_file_path(""), "/FGROUPS.RA");
  // The slash is added without a look at how the path ends, so a path that already ends in one
  // gets two.
  EXPECT_EQ(group_file_path(dir.path() + "/"), dir.path() + "//FGROUPS.RA");
  EXPECT_EQ(area_file_path(dir.path()), dir.path() + "/FILES.RA");  // none there: the exact name
  // The order of the writes matters: other spellings are tried while the exact name is absent, and
  // the exact name, written last, then wins over both.
  write_bytes(dir.file("files.ra"), {});
  write_bytes(dir.file("fgroups.RA"), {});
  write_bytes(dir.file("fGroups.ra"), {});
  EXPECT_EQ(area_file_path(dir.path()), dir.path() + "/files.ra");
  // Upper case sorts before lower case in ASCII, so "fGroups.ra" comes before "fgroups.RA"
  // although it was written later.
  EXPECT_EQ(group_file_path(dir.path()), dir.path() + "/fGroups.ra");  // first in name order
  write_bytes(dir.file("FGROUPS.RA"), {});
  EXPECT_EQ(group_file_path(dir.path()), dir.path() + "/FGROUPS.RA");
}

// The defaulted comparison lets a whole list of handed records be checked with one EXPECT_EQ.
struct Handed {
  std::uint32_t k;
  std::string name;
  bool operator==(const Handed&) const = default;
};

// The pass over FILES.RA open for the operation; what it hands, in order.
std::vector<Handed> group_areas(const std::string& path, std::uint16_t n, std::size_t piece, Status* status,
                                long* reads = nullptr) {
  File f;
  std::vector<Handed> seen;
  // When the open fails, `*reads` is left as the caller set it.
  if (Errno e = f.open(path, File::Mode::read)) {
    *status = failure(Failure::Kind::open, path, e);
    return seen;
  }
  // The plan is there to count: limited to reads, it gives the number of pieces the pass asked
  // for.
  FaultPlan count_reads;
  count_reads.only = FileOp::read;
  arm_faults(count_reads);
  *status = read_group_areas(
      f, path, n, [&](std::uint32_t k, const AreaRecord& a) { seen.push_back({k, a.name()}); }, piece);
  if (reads) *reads = counted_operations();
  disarm_faults();
  return seen;
}

TEST(ReadGroupAreas, HandsTheGroupsRecordsIncludingAltGroupsWithTheirNumbersAndOwnBytes) {
  TempDir dir;
  const std::string path = dir.file("FILES.RA");
  std::vector<AreaRecord> areas = {
      make_area(AreaShape{"Mine", 2, {0, 0, 0}, "C:\\A", 0x10}),
      make_area(AreaShape{"Other", 3, {0, 0, 0}, "C:\\B", 0x20}),
      make_area(AreaShape{"Alt", 1, {0, 0, 2}, "", 0x30}),
  };
  auto bytes = concat(areas);
  bytes.resize(bytes.size() + 20, 0x77);  // a partial record, never handed
  write_bytes(path, bytes);
  File f;
  ASSERT_EQ(f.open(path, File::Mode::read), 0);
  // Offset 500 lies in the last bytes of record 3, which ends at 504. A pass that went on from
  // there would find no whole record.
  ASSERT_EQ(f.seek(500), 0);  // the pass starts at the file's beginning wherever the file stands
  std::vector<std::uint32_t> ks;
  Status s = read_group_areas(f, path, 2, [&](std::uint32_t k, const AreaRecord& a) {
    ks.push_back(k);
    // Record numbers start at 1, so record 3 begins at byte 2 * 168 = 336 of the file.
    EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), bytes.begin() + (k - 1) * AreaRecord::size));
  });
  ASSERT_FALSE(s.failed()) << s->message();
  // Record 1 matches by its main group and record 3 by its last alt group; record 2 names group 2
  // nowhere.
  EXPECT_EQ(ks, (std::vector<std::uint32_t>{1, 3}));
}

// Small pieces cut the run of the group's records (2 to 5) at their
// boundaries; the records handed are the same whatever the piece. The buffer
// holds at most the file: its first read takes a small file whole, and one
// more finds the end.
TEST(ReadGroupAreas, ThePieceCutsRunsAnywhereAndTheBufferIsNeverLargerThanTheFile) {
  TempDir dir;
  const std::string path = dir.file("FILES.RA");
  // Records 2 to 5 and 7 are group 1's; 7 records and 20 bytes.
  auto bytes = concat<AreaRecord>({make_area({"X", 2}), make_area({"A", 1}), make_area({"B", 1}), make_area({"C", 1}),
                                   make_area({"D", 1}), make_area({"Y", 2}), make_area({"E", 1})});
  bytes.resize(bytes.size() + 20, 0x66);
  write_bytes(path, bytes);
  const std::vector<Handed> group = {{2, "A"}, {3, "B"}, {4, "C"}, {5, "D"}, {7, "E"}};
  struct Case {
    std::size_t piece;  // records
    long reads;         // whole buffers in the file, then the short read
  };
  // The file has 7 * 168 + 20 = 1196 bytes. Pieces of 2 records are 336 bytes: three full reads
  // take 1008, and the fourth gets the last 188 and ends the pass. Pieces of 7 take 1176 and then
  // 20. From 8 records on, a piece would be larger than the file.
  for (const Case& c : {Case{1, 8}, Case{2, 4}, Case{3, 3}, Case{4, 2}, Case{6, 2}, Case{7, 2}, Case{8, 2},
                        Case{100, 2}, Case{update_piece_records, 2}, Case{0, 8} /* taken as one record */}) {
    SCOPED_TRACE("piece of " + std::to_string(c.piece) + " records");
    Status s;
    long reads = 0;
    EXPECT_EQ(group_areas(path, 1, c.piece, &s, &reads), group);
    ASSERT_FALSE(s.failed()) << s->message();
    EXPECT_EQ(reads, c.reads);
  }
}

TEST(ReadGroupAreas, EmptyFileHandsNothingAndAFailedReadIsReported) {
  TempDir dir;
  const std::string path = dir.file("FILES.RA");
  write_bytes(path, {});
  Status s;
  EXPECT_TRUE(group_areas(path, 1, 4, &s).empty());
  EXPECT_FALSE(s.failed());

  write_bytes(path, concat<AreaRecord>({make_area({"A", 1}), make_area({"B", 1}), make_area({"C", 1}),
                                        make_area({"D", 1}), make_area({"E", 1})}));
  for (long n : {1L, 2L, 3L}) {
    SCOPED_TRACE("read " + std::to_string(n) + " failing");
    File f;
    ASSERT_EQ(f.open(path, File::Mode::read), 0);
    arm_faults(FaultPlan{n, FileOp::read, EIO});
    std::size_t handed = 0;
    s = read_group_areas(f, path, 1, [&](std::uint32_t, const AreaRecord&) { ++handed; }, 2);
    disarm_faults();
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s->message(), "Unable to read " + path + ": " + describe_errno(EIO));
    EXPECT_EQ(handed, static_cast<std::size_t>(2 * (n - 1)));  // the pieces read before it
  }
}

TEST(ReadAreas, NumbersRecordsAndStopsAtAPartialOne) {
  TempDir dir;
  auto bytes = concat<AreaRecord>({make_area({"A", 1}), make_area({"B", 2})});
  // 167 bytes are one short of a record, the longest piece that must still be left out.
  bytes.resize(bytes.size() + 167, 0);
  write_bytes(dir.file("FILES.RA"), bytes);
  std::vector<std::uint32_t> ks;
  ASSERT_FALSE(read_areas(dir.file("FILES.RA"), [&](std::uint32_t k, const AreaRecord&) { ks.push_back(k); }).failed());
  EXPECT_EQ(ks, (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace bbs
