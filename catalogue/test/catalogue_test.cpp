// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "bbs/file_io.h"
#include "catalogue/catalogue.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"
#include "catalogue/testing/recording_reporter.h"

namespace catalogue {
namespace {

using testing_support::concat;
using testing_support::empty_group;
using testing_support::make_group;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

using RecordingReporter = catalogue::testing::RecordingReporter;

// A BBS directory and a start directory side by side.
struct Dirs {
  TempDir bbs, start;
  Catalogue cat;
  RecordingReporter reporter;
  // Sets just the two paths, so that a test can write its files before load() reads them.
  Dirs() {
    cat.system_dir = bbs.path();
    cat.start_dir = start.path();
  }
  void groups(const std::vector<bbs::GroupRecord>& recs) { write_bytes(bbs.file("FGROUPS.RA"), concat(recs)); }
  // Groups must come first, since load_disks matches the stored records against the groups already
  // in the catalogue. Failures of either step end up in the reporter, so the results are not
  // looked at here.
  void load() {
    catalogue::reported(load_groups(cat), reporter);
    catalogue::reported(load_disks(cat), reporter);
  }
};

// Fills all 105 bytes before the number and the drive go in, so any other byte tells which stored
// record it came from. The reserved bytes are filled too, which lets a test see them cleared on
// saving.
DiskRecord disk_for(std::uint16_t n, std::uint8_t drive, std::uint8_t fill) {
  DiskRecord d;
  for (std::size_t i = 0; i < DiskRecord::size; ++i) d.bytes()[i] = fill;
  d.set_group_number(n);
  d.set_drive_byte(drive);
  return d;
}

// The one rule for a drive, whether typed on the form, given on the
// command line or read from DISKS.DAT.
TEST(DriveRule, ALetterOfEitherCaseIsThatLetterUpperCaseAndAnythingElseIsNone) {
  struct ByteCase { std::uint8_t stored; std::uint8_t shown; bool none; };
  // '@', '[', '`' and '{' are the ASCII neighbours of 'A', 'Z', 'a' and 'z', so a range check off
  // by one fails here. 0xE1 is 'a' with the top bit set and must not pass as a letter.
  for (const ByteCase& c : {ByteCase{'r', 'R', false}, ByteCase{'R', 'R', false}, ByteCase{'a', 'A', false},
                            ByteCase{'z', 'Z', false}, ByteCase{' ', ' ', true}, ByteCase{0, ' ', true},
                            ByteCase{'1', ' ', true}, ByteCase{'@', ' ', true}, ByteCase{'[', ' ', true},
                            ByteCase{'`', ' ', true}, ByteCase{'{', ' ', true}, ByteCase{0xE1, ' ', true}}) {
    SCOPED_TRACE(unsigned{c.stored});
    const Drive d = Drive::of_byte(c.stored);
    EXPECT_EQ(d.byte(), c.shown);
    EXPECT_EQ(d.none(), c.none);
    EXPECT_EQ(d.text(), c.none ? "" : std::string(1, static_cast<char>(c.shown)));
  }
  struct TextCase { std::string typed; std::optional<std::uint8_t> drive; };
  // Empty text and one blank both mean no drive, which is a valid answer with the byte ' '. Text
  // that is neither blank nor a single letter gives no value at all, and that includes two blanks
  // and a two-byte UTF-8 character.
  for (const TextCase& c : {TextCase{"", ' '}, TextCase{" ", ' '}, TextCase{"e", 'E'}, TextCase{"E", 'E'},
                            TextCase{"EE", std::nullopt}, TextCase{"1", std::nullopt}, TextCase{"  ", std::nullopt},
                            TextCase{"e:", std::nullopt}, TextCase{"\xC3\xA9", std::nullopt}}) {
    SCOPED_TRACE(c.typed);
    const std::optional<Drive> d = Drive::parse(c.typed);
    ASSERT_EQ(d.has_value(), c.drive.has_value());
    if (d) {
      EXPECT_EQ(d->byte(), *c.drive);
    }
  }
  // What a record holds is read through the same rule, and kept as it was.
  DiskRecord rec;
  rec.set_drive_byte('q');
  EXPECT_EQ(rec.drive(), Drive::of_byte('Q'));
  EXPECT_EQ(rec.drive_byte(), 'q');
  // A default Drive is stored as a blank, not as a zero byte.
  rec.set_drive(Drive());
  EXPECT_EQ(rec.drive_byte(), ' ');
}

TEST(Label, NumberRightAlignedNameThenBlanksToFortyNine) {
  struct Case { std::uint16_t n; std::string name; std::string expected; };
  // The number ends in the seventh column, ") " takes two more and the name is padded to 40, so 7
  // + 2 + 40 = 49. "Files" has 5 characters and gets 35 blanks.
  for (const Case& c : {Case{1, "Files", "      1) Files" + std::string(35, ' ')},
                        Case{65535, std::string(40, 'x'), "  65535) " + std::string(40, 'x')},
                        Case{12, "Twelve chars", "     12) Twelve chars" + std::string(28, ' ')}}) {
    EXPECT_EQ(make_label(c.n, c.name), c.expected);
    EXPECT_EQ(make_label(c.n, c.name).size(), 49u);
    // An entry shows the same, with the drive in front.
    GroupEntry e{1, c.n, c.name};
    e.drive_shown = 'K';
    // The drive replaces the first blank. Even 65535 leaves two blanks in front, so no digit is
    // overwritten.
    EXPECT_EQ(label_of(e), "K" + c.expected.substr(1));
  }
}

// A mount or dismount renames the group: the label ends with the name written.
TEST(Label, OfARenamedGroupEndsAfterItsName) {
  GroupEntry e{1, 321, "Shareware CD-ROM Vol (Offline)"};
  // With this set the name is not padded to 40. The second name below ends in ten blanks of its
  // own, and those are kept.
  e.renamed = true;
  EXPECT_EQ(label_of(e), "    321) Shareware CD-ROM Vol (Offline)");
  e.drive_shown = 'E';
  e.name = "Shareware CD-ROM Vol          ";
  EXPECT_EQ(label_of(e), "E   321) Shareware CD-ROM Vol          ");
}

TEST(LoadGroups, SkipsEmptyRecordsKeepingNumbersAndFillsNewEntries) {
  Dirs s;
  s.groups({make_group("One", 5, {0, 1, 0, 0}, {9, 8, 7, 6}), make_group("Two"), empty_group(),
            make_group("Four"), make_group(std::string(40, 'F'))});
  s.load();
  EXPECT_TRUE(s.reporter.messages.empty());
  ASSERT_EQ(s.cat.group_count(), 4u);
  std::vector<std::uint16_t> numbers;
  for (const auto& e : s.cat.entries) numbers.push_back(e.disk.group_number());
  EXPECT_EQ(numbers, (std::vector<std::uint16_t>{1, 2, 4, 5}));
  EXPECT_EQ(label_of(s.cat.entries[2].group).substr(0, 9), "      4) ");
  EXPECT_EQ(label_of(s.cat.entries[3].group).substr(9), std::string(40, 'F'));
  const DiskRecord& d = s.cat.entries[0].disk;
  EXPECT_EQ(d.drive_byte(), ' ');
  EXPECT_EQ(d.device(), 0);
  for (const Slot slot : all_slots) {
    EXPECT_EQ(d.security(slot), 5);
    EXPECT_EQ(d.flags(slot), (FlagBytes{0, 1, 0, 0}));
    EXPECT_EQ(d.aux_flags(slot), (FlagBytes{9, 8, 7, 6}));
  }
  EXPECT_EQ(d.change_names(), 0);
  EXPECT_EQ(d.change_security(), 0);
  EXPECT_EQ(d.change_flags(), 1);
  for (std::size_t i = 90; i < 105; ++i) EXPECT_EQ(d.bytes()[i], 0);
}

TEST(LoadGroups, MissingOrUnreadableFileIsReportedAndLeavesTheCatalogueEmpty) {
  Dirs s;
  s.load();
  EXPECT_EQ(s.reporter.messages, (std::vector<std::string>{"Unable to open " + s.bbs.file("FGROUPS.RA") + ": " + bbs::describe_errno(ENOENT)}));
  EXPECT_EQ(s.cat.group_count(), 0u);

  Dirs t;
  ::mkdir(t.bbs.file("FGROUPS.RA").c_str(), 0755);
  t.load();
  ASSERT_EQ(t.reporter.messages.size(), 1u);
  EXPECT_EQ(t.cat.group_count(), 0u);
}

TEST(LoadGroups, RaUnsetAndNoGroupFileAtTheRootSaysRaIsNotSet) {
  if (std::filesystem::exists("/FGROUPS.RA")) GTEST_SKIP() << "this machine has a /FGROUPS.RA";
  Dirs s;
  s.cat.system_dir.clear();
  s.load();
  EXPECT_EQ(s.reporter.messages,
            (std::vector<std::string>{"RA is not set: it should name the directory of FGROUPS.RA and FILES.RA"}));
  EXPECT_EQ(s.cat.group_count(), 0u);
}

TEST(LoadGroups, FindsLowerCaseFileNames) {
  Dirs s;
  write_bytes(s.bbs.file("fgroups.ra"), concat<bbs::GroupRecord>({make_group("Low")}));
  write_bytes(s.start.file("disks.dat"), concat<DiskRecord>({disk_for(1, 'Q', 0)}));
  s.load();
  ASSERT_EQ(s.cat.group_count(), 1u);
  EXPECT_EQ(s.cat.entries[0].group.disk_tag, 1);
  EXPECT_EQ(label_of(s.cat.entries[0].group)[0], 'Q');
}

// The case-blind look for disks.dat reads the directory through the file
// seam: when that read fails, loading and saving say so instead of taking
// the file for missing (and a save writing a second one beside it).
TEST(LoadDisks, AFailedLookForALowerCaseFileIsReported) {
  Dirs s;
  s.groups({make_group("Low")});
  write_bytes(s.start.file("disks.dat"), concat<DiskRecord>({disk_for(1, 'Q', 0)}));
  bbs::arm_faults({1, bbs::FileOp::list_dir, EIO});
  s.load();
  bbs::disarm_faults();
  EXPECT_EQ(s.reporter.messages, (std::vector<std::string>{"Unable to open " + s.start.file("disks.dat") + ": " + bbs::describe_errno(EIO)}));
  EXPECT_EQ(s.cat.entries.at(0).group.disk_tag, 0);

  s.cat.entries.at(0).group.disk_tag = 1;
  bbs::arm_faults({1, bbs::FileOp::list_dir, EIO});
  const bbs::Status saved = save_disks(s.cat);
  bbs::disarm_faults();
  ASSERT_TRUE(saved.failed());
  EXPECT_EQ(saved->error, EIO);
  EXPECT_FALSE(std::filesystem::exists(s.start.file("DISKS.DAT")));
  EXPECT_EQ(read_bytes(s.start.file("disks.dat")), concat<DiskRecord>({disk_for(1, 'Q', 0)}));
}

TEST(LoadDisks, AStoredLowerCaseDriveIsShownAndSavedUpperCase) {
  Dirs s;
  s.groups({make_group("A")});
  write_bytes(s.start.file("DISKS.DAT"), concat<DiskRecord>({disk_for(1, 'r', 0)}));
  s.load();
  EXPECT_EQ(label_of(s.cat.entries[0].group)[0], 'R');
  ASSERT_TRUE(catalogue::reported(save_disks(s.cat), s.reporter));
  EXPECT_EQ(read_bytes(s.start.file("DISKS.DAT")), concat<DiskRecord>({disk_for(1, 'R', 0)}));
}

TEST(LoadDisks, MatchesByGroupNumberInAnyOrderLaterDuplicatesWinStrangersDropped) {
  Dirs s;
  s.groups({make_group("A"), make_group("B"), empty_group(), make_group("D"), make_group("E")});
  std::vector<DiskRecord> stored = {disk_for(5, 'E', 0x11), disk_for(2, 'B', 0x22), disk_for(3, 'X', 0x33),
                                    disk_for(2, 'C', 0x44), disk_for(9, 'Z', 0x55)};
  auto bytes = concat(stored);
  bytes.resize(bytes.size() + 50, 0x66);  // trailing partial record
  write_bytes(s.start.file("DISKS.DAT"), bytes);
  s.load();
  EXPECT_TRUE(s.reporter.messages.empty());
  std::vector<int> tags;
  for (const auto& e : s.cat.entries) tags.push_back(e.group.disk_tag);
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(label_of(s.cat.entries[1].group)[0], 'C');
  EXPECT_EQ(s.cat.entries[1].disk.device(), 0x44);
  EXPECT_EQ(label_of(s.cat.entries[3].group)[0], 'E');

  ASSERT_TRUE(catalogue::reported(save_disks(s.cat), s.reporter));
  auto saved = read_bytes(s.start.file("DISKS.DAT"));
  ASSERT_EQ(saved.size(), 2 * DiskRecord::size);
  DiskRecord first(std::span<const std::uint8_t>(saved.data(), 105));
  DiskRecord second(std::span<const std::uint8_t>(saved.data() + 105, 105));
  EXPECT_EQ(first.group_number(), 2);  // group order, not file order
  EXPECT_EQ(second.group_number(), 5);
  for (std::size_t i = 90; i < 105; ++i) {
    EXPECT_EQ(first.bytes()[i], 0);
    EXPECT_EQ(second.bytes()[i], 0);
  }
  EXPECT_EQ(first.bytes()[89], 0x44);  // everything else as loaded
}

// Every whole record up to the file's end counts, however few groups there
// are: the later record of a group stands, and a save keeps what was loaded.
TEST(LoadDisks, ReadsEveryRecordToTheEndWhateverTheNumberOfGroups) {
  struct Case {
    const char* what;
    int groups;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> stored;  // group number, drive
    std::vector<std::pair<std::uint16_t, std::uint8_t>> saved;
  };
  for (const Case& c : {
           Case{"a later duplicate past the last group's number", 2, {{2, 'N'}, {1, 'B'}, {2, 'A'}}, {{1, 'B'}, {2, 'A'}}},
           Case{"strangers ahead of a group", 3, {{9, 'Z'}, {9, 'Z'}, {9, 'Z'}, {9, 'Z'}, {9, 'Z'}, {2, 'K'}}, {{2, 'K'}}},
           Case{"one group, many records", 1, {{7, 'G'}, {7, 'G'}, {1, 'C'}, {1, 'D'}}, {{1, 'D'}}},
       }) {
    SCOPED_TRACE(c.what);
    Dirs s;
    std::vector<bbs::GroupRecord> groups;
    for (int g = 0; g < c.groups; ++g) groups.push_back(make_group("G" + std::to_string(g + 1)));
    s.groups(groups);
    std::vector<DiskRecord> stored;
    for (const auto& [n, drive] : c.stored) stored.push_back(disk_for(n, drive, 0));
    write_bytes(s.start.file("DISKS.DAT"), concat(stored));
    s.load();
    EXPECT_TRUE(s.reporter.messages.empty());
    ASSERT_TRUE(catalogue::reported(save_disks(s.cat), s.reporter));
    std::vector<DiskRecord> want;
    for (const auto& [n, drive] : c.saved) want.push_back(disk_for(n, drive, 0));
    EXPECT_EQ(read_bytes(s.start.file("DISKS.DAT")), concat(want));
    for (const auto& [n, drive] : c.saved) EXPECT_EQ(label_of(s.cat.entries[n - 1u].group)[0], drive);
  }
}

// The bound against an absurd file: records past it are not read.
TEST(LoadDisks, ReadsNoFurtherThanTheBound) {
  Dirs s;
  s.groups({make_group("A"), make_group("B")});
  ASSERT_EQ(disks_read_limit() % DiskRecord::size, 0u);
  std::vector<std::uint8_t> bytes(disks_read_limit(), 0);  // group 0: nobody's
  const auto one = disk_for(1, 'L', 0), two = disk_for(2, 'M', 0);
  std::copy(one.bytes().begin(), one.bytes().end(), bytes.end() - DiskRecord::size);
  bytes.insert(bytes.end(), two.bytes().begin(), two.bytes().end());
  write_bytes(s.start.file("DISKS.DAT"), bytes);
  s.load();
  EXPECT_TRUE(s.reporter.messages.empty());
  EXPECT_EQ(s.cat.entries[0].group.disk_tag, 1);
  EXPECT_EQ(s.cat.entries[1].group.disk_tag, 0);
}

TEST(LoadDisks, MissingFileIsSilentButAnUnreadableOneIsReported) {
  Dirs s;
  s.groups({make_group("A")});
  s.load();
  EXPECT_TRUE(s.reporter.messages.empty());
  Dirs t;
  t.groups({make_group("A")});
  ::mkdir(t.start.file("DISKS.DAT").c_str(), 0755);
  t.load();
  EXPECT_EQ(t.reporter.messages, (std::vector<std::string>{"Unable to open " + t.start.file("DISKS.DAT") + ": " + bbs::describe_errno(EISDIR)}));
}

TEST(SaveDisks, UnmarkedEverythingWritesAnEmptyFileWithTheUpperCaseName) {
  Dirs s;
  s.groups({make_group("A")});
  s.load();
  // Without a stored record the group's tag is 0, so there is nothing to write, yet the save still
  // succeeds.
  ASSERT_TRUE(catalogue::reported(save_disks(s.cat), s.reporter));
  EXPECT_TRUE(read_bytes(s.start.file("DISKS.DAT")).empty());
}

// Every way the replacement can fail leaves the old file as it was and no
// temporary file behind.
TEST(SaveDisks, FailureKeepsTheOldFileAndCleansUp) {
  struct Case { const char* what; bbs::FileOp op; const char* message; };
  for (const Case& c : {Case{"create", bbs::FileOp::open, "Unable to open "},
                        Case{"write", bbs::FileOp::write, "Unable to write "},
                        Case{"flush", bbs::FileOp::sync, "Unable to write "},
                        Case{"rename", bbs::FileOp::rename, "Unable to replace "}}) {
    Dirs s;
    s.groups({make_group("A"), make_group("B")});
    const std::vector<std::uint8_t> old = concat<DiskRecord>({disk_for(1, 'A', 0)});
    write_bytes(s.start.file("DISKS.DAT"), old);
    s.load();
    s.cat.entries[1].group.disk_tag = 1;
    bbs::arm_faults(bbs::FaultPlan{1, c.op, ENOSPC});
    const bool ok = catalogue::reported(save_disks(s.cat), s.reporter);
    bbs::disarm_faults();
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(s.reporter.messages, (std::vector<std::string>{c.message + s.start.file("DISKS.DAT") + ": " + bbs::describe_errno(ENOSPC)})) << c.what;
    EXPECT_EQ(read_bytes(s.start.file("DISKS.DAT")), old) << c.what;
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(s.start.path())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1) << c.what << ": temporary file left behind";
  }
}

TEST(SaveDisks, StartDirectoryThroughARegularFileFails) {
  Dirs s;
  s.groups({make_group("A")});
  s.load();
  s.cat.entries[0].group.disk_tag = 1;
  write_bytes(s.start.file("plain"), {1});
  s.cat.start_dir = s.start.file("plain");
  EXPECT_FALSE(catalogue::reported(save_disks(s.cat), s.reporter));
  ASSERT_EQ(s.reporter.messages.size(), 1u);
  EXPECT_EQ(s.reporter.messages[0], "Unable to open " + s.start.file("plain") + "/DISKS.DAT: " + bbs::describe_errno(ENOTDIR));
}

TEST(SaveDisks, KeepsTheNameAndModeOfALowerCaseFile) {
  Dirs s;
  s.groups({make_group("A")});
  write_bytes(s.start.file("disks.dat"), {});
  ::chmod(s.start.file("disks.dat").c_str(), 0600);
  s.load();
  s.cat.entries[0].group.disk_tag = 1;
  ASSERT_TRUE(catalogue::reported(save_disks(s.cat), s.reporter));
  EXPECT_EQ(read_bytes(s.start.file("disks.dat")).size(), 105u);
  EXPECT_FALSE(testing_support::file_exists(s.start.file("DISKS.DAT")));
  struct stat st;
  ASSERT_EQ(::stat(s.start.file("disks.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Printing, DiskRecordsNameTheirSlots) {
  DiskRecord d;
  d.set_group_number(4);
  d.set_drive_byte('E');
  d.set_security(Slot{AttributeSet::offline, Access::list}, 77);
  const std::string shown = ::testing::PrintToString(d);
  // rfind with position 0 matches at the start or not at all, so this checks how the text begins.
  EXPECT_EQ(shown.rfind("DiskRecord{group 4, drive 'E', device 0, names 0, security 0, flags 0; online Group 0", 0), 0u)
      << shown;
  // 77 was set in this one slot and the flag bytes were left at zero, so the text must show it
  // under offline List.
  EXPECT_NE(shown.find("; offline List 77 0 0 0 0 / 0 0 0 0;"), std::string::npos) << shown;
  EXPECT_EQ(::testing::PrintToString(Slot{AttributeSet::online, Access::upload}), "online Upload");
}

}  // namespace
}  // namespace catalogue
