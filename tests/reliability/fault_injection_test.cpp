// SPDX-License-Identifier: MIT
// Every file operation of the catalogue loaders, the atomic save, a whole
// mount and dismount and the listing is made to fail in turn, the n-th for
// every n up to the count of a clean run. Each failure must be reported and
// leave every file either as it was or as the operation describes at the
// point where it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

#include "bbs/file_io.h"
#include "bbs/record_file.h"
#include "catalogue/catalogue.h"
#include "list/list_groups.h"
#include "mount/mount.h"
#include "testing/fixtures.h"
#include "testing/small_bbs.h"
#include "tests/reliability/harness.h"
#include "testing/mount_checks.h"

namespace reliability {
namespace {

enum class Direction { mount, dismount };

using Bytes = std::vector<std::uint8_t>;

// Enough records that the readers need several reads, every seventh empty.
std::vector<bbs::GroupRecord> many_groups(int count) {
  std::vector<bbs::GroupRecord> recs;
  for (int i = 0; i < count; ++i) {
    const auto seed = static_cast<std::uint8_t>(i * 13);
    recs.push_back(i % 7 == 3 ? testing_support::empty_group(seed)
                              : make_group("Group " + std::to_string(i + 1), static_cast<std::uint16_t>(i),
                                           {1, 2, 3, 4}, {5, 6, 7, 8}, seed));
  }
  return recs;
}

DiskRecord stored_disk(std::uint16_t n, std::uint8_t fill) {
  DiskRecord d;
  for (auto& b : d.bytes()) b = fill;
  d.set_group_number(n);
  d.set_drive_byte(static_cast<std::uint8_t>('A' + n % 26));
  return d;
}

bool catalogues_equal(const catalogue::Catalogue& a, const catalogue::Catalogue& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const catalogue::Entry &x = a.entries[i], &y = b.entries[i];
    if (x.disk != y.disk || x.group.disk_tag != y.group.disk_tag || label_of(x.group) != label_of(y.group))
      return false;
  }
  return true;
}

// What failed, and why: the injected EIO in the system's words.
bool is_failure_message(const std::string& m, const std::string& path) {
  for (const char* verb : {"Unable to open ", "Unable to read ", "Unable to write ", "Unable to replace "})
    if (m == verb + path + ": " + bbs::describe_errno(EIO)) return true;
  return false;
}

TEST(FaultEveryOperation, LoadGroupsReportsAndLeavesTheCatalogueEmptyNeverHalfBuilt) {
  Config c;
  write_bytes(c.groups_path(), concat(many_groups(1100)));
  const Tree bbs_before = c.bbs_tree();
  const Tree start_before = c.start_tree();

  const long total = run_with_fault(0, [&] { catalogue::reported(catalogue::load_groups(c.cat), c.reporter); });
  ASSERT_TRUE(c.reporter.messages.empty());
  ASSERT_EQ(c.cat.group_count(), 1100u - 157u);
  ASSERT_GE(total, 4);  // open, several reads, close

  for (long n = 1; n <= total; ++n) {
    RecordingReporter reporter;
    catalogue::Catalogue cat = c.cat;  // a full catalogue that must not survive
    run_with_fault(n, [&] { catalogue::reported(catalogue::load_groups(cat), reporter); });
    ASSERT_EQ(reporter.messages.size(), 1u) << "operation " << n;
    EXPECT_TRUE(is_failure_message(reporter.messages[0], c.groups_path())) << reporter.messages[0];
    EXPECT_EQ(cat.group_count(), 0u) << "operation " << n;
    EXPECT_TRUE(cat.entries.empty()) << "operation " << n;
    EXPECT_TRUE(same_tree(bbs_before, c.bbs_tree())) << "operation " << n;
    EXPECT_TRUE(same_tree(start_before, c.start_tree())) << "operation " << n;
  }
}

TEST(FaultEveryOperation, LoadDisksReportsAndLaysNothingOverTheGroups) {
  Config c;
  write_bytes(c.groups_path(), concat(many_groups(40)));
  // More than one read's worth, with strangers and duplicates among them.
  std::vector<DiskRecord> stored;
  for (int i = 0; i < 700; ++i) stored.push_back(stored_disk(static_cast<std::uint16_t>(i % 45 + 1), static_cast<std::uint8_t>(i)));
  write_bytes(c.disks_path(), concat(stored));
  const Tree bbs_before = c.bbs_tree();
  const Tree start_before = c.start_tree();

  catalogue::reported(catalogue::load_groups(c.cat), c.reporter);
  ASSERT_TRUE(c.reporter.messages.empty());
  const catalogue::Catalogue groups_only = c.cat;
  const long total = run_with_fault(0, [&] { catalogue::reported(catalogue::load_disks(c.cat), c.reporter); });
  ASSERT_TRUE(c.reporter.messages.empty());
  ASSERT_FALSE(catalogues_equal(groups_only, c.cat));  // the clean run did lay records over
  ASSERT_GE(total, 3);

  for (long n = 1; n <= total; ++n) {
    RecordingReporter reporter;
    catalogue::Catalogue cat = groups_only;
    run_with_fault(n, [&] { catalogue::reported(catalogue::load_disks(cat), reporter); });
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to open " + c.disks_path() + ": " + bbs::describe_errno(EIO)})
        << "operation " << n;
    EXPECT_TRUE(catalogues_equal(groups_only, cat)) << "operation " << n;
    EXPECT_TRUE(same_tree(bbs_before, c.bbs_tree())) << "operation " << n;
    EXPECT_TRUE(same_tree(start_before, c.start_tree())) << "operation " << n;
  }
}

// After a failed save the start directory holds exactly what it held before:
// the old DISKS.DAT, or none, and no temporary file.
TEST(FaultEveryOperation, SaveDisksReportsKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case { const char* what; bool old_file; bool any_disk; };
  for (const Case& k : {Case{"replacing a file", true, true}, Case{"first save", false, true},
                        Case{"no disk left", true, false}}) {
    SCOPED_TRACE(k.what);
    Config c;
    write_bytes(c.groups_path(), concat(many_groups(30)));
    if (k.old_file) write_bytes(c.disks_path(), concat<DiskRecord>({stored_disk(2, 0x41), stored_disk(9, 0x42)}));
    c.load();
    ASSERT_TRUE(c.reporter.messages.empty());
    for (auto& e : c.cat.entries) e.group.disk_tag = 0;
    if (k.any_disk)
      for (std::size_t i = 0; i < c.cat.entries.size(); i += 4) c.cat.entries[i].group.disk_tag = 1;
    const Tree bbs_before = c.bbs_tree();
    const Tree start_before = c.start_tree();

    bool saved = false;
    const long total = run_with_fault(0, [&] { saved = catalogue::reported(catalogue::save_disks(c.cat), c.reporter); });
    ASSERT_TRUE(saved);
    const Tree start_after = c.start_tree();
    ASSERT_EQ(start_after.size(), 1u);
    ASSERT_EQ(start_after.at("DISKS.DAT").size(), k.any_disk ? 7 * DiskRecord::size : 0u);
    std::filesystem::remove(c.disks_path());
    if (k.old_file) write_bytes(c.disks_path(), concat<DiskRecord>({stored_disk(2, 0x41), stored_disk(9, 0x42)}));
    ASSERT_TRUE(same_tree(start_before, c.start_tree()));

    for (long n = 1; n <= total; ++n) {
      RecordingReporter reporter;
      run_with_fault(n, [&] { saved = catalogue::reported(catalogue::save_disks(c.cat), reporter); });
      EXPECT_FALSE(saved) << "operation " << n;
      ASSERT_EQ(reporter.messages.size(), 1u) << "operation " << n;
      EXPECT_TRUE(is_failure_message(reporter.messages[0], c.disks_path())) << reporter.messages[0];
      // The last operation syncs the directory after the rename: the new
      // file is in place, only whether a power cut keeps it is in doubt.
      EXPECT_TRUE(same_tree(n == total ? start_after : start_before, c.start_tree())) << "operation " << n;
      if (n == total) {
        std::filesystem::remove(c.disks_path());
        if (k.old_file) write_bytes(c.disks_path(), concat<DiskRecord>({stored_disk(2, 0x41), stored_disk(9, 0x42)}));
      }
      EXPECT_TRUE(same_tree(bbs_before, c.bbs_tree())) << "operation " << n;
    }
  }
}

// A whole mount or dismount after an accepted form, with each of its file
// operations failing in turn, on a BBS of 600 areas, on one of 1,100 read
// in pieces of 7 records (so that the plan's reads cut runs of the group's
// records), and on the shared small one. The three files are one operation: either the failure made no
// difference and it is done, or DISKS.DAT, FGROUPS.RA, FILES.RA and the
// label are all as they were, and one message says so.
TEST(FaultEveryOperation, MountAndDismountEndAllDoneOrAllAsBefore) {
  using testing_support::SmallBbs;
  struct Case {
    const char* what;
    int areas;  // 0: the small BBS
    std::size_t index;
    std::size_t piece = bbs::update_piece_records;
  };
  for (const Case& k : {Case{"600 areas", 600, 0}, Case{"1,100 areas in pieces of 7 records", 1100, 0, 7},
                        Case{"small BBS, group 1", 0, 0}, Case{"small BBS, group 3", 0, 1},
                        Case{"small BBS, group 4", 0, 2}})
    for (const auto d : {Direction::mount, Direction::dismount}) {
      SCOPED_TRACE(std::string(k.what) + (d == Direction::mount ? ", mount" : ", dismount"));
      Config c;
      const std::uint16_t n_group = 6;
      Bytes groups_file, areas_file, disks_file;
      const bool large = k.areas > 0;
      if (large) {
        groups_file = concat(many_groups(10));
        std::vector<bbs::AreaRecord> areas;
        for (int a = 0; a < k.areas; ++a) {
          AreaShape shape{"Area " + std::to_string(a + 1), static_cast<std::uint16_t>(a % 9 + 1)};
          shape.seed = static_cast<std::uint8_t>(a * 3);
          if (a % 43 == 1) shape.alt[2] = n_group;
          if (a >= 600 && a % 101 == 5) shape.alt[a % 3] = n_group;
          if (a >= 600 && a % 10 == 0) shape.path = "";
          areas.push_back(make_area(shape));
        }
        areas_file = concat(areas);
        areas_file.insert(areas_file.end(), k.areas > 600 ? 50 : 0, 0x77);  // a trailing partial record
        disks_file = concat<DiskRecord>({stored_disk(2, 0x41), stored_disk(n_group, 0x00)});
      } else {
        groups_file = SmallBbs::groups_before();
        areas_file = SmallBbs::areas_before();
        disks_file = SmallBbs::disks_before();
      }
      auto reset = [&] {
        write_bytes(c.groups_path(), groups_file);
        write_bytes(c.areas_path(), areas_file);
        std::filesystem::remove_all(c.start.path());
        std::filesystem::create_directory(c.start.path());
        write_bytes(c.disks_path(), disks_file);
      };
      reset();
      c.load();
      ASSERT_TRUE(c.reporter.messages.empty());
      std::size_t index = k.index;
      if (large) {
        while (index < c.cat.entries.size() && c.cat.entries[index].disk.group_number() != n_group) ++index;
        ASSERT_LT(index, c.cat.entries.size());
        DiskRecord& disk = c.cat.entries[index].disk;
        disk.set_drive_byte('M');
        disk.set_device(9);
        for (const catalogue::Slot slot : catalogue::all_slots)
          disk.set_security(slot, static_cast<std::uint16_t>(500 + slot.index()));
      }
      const catalogue::Catalogue cat_before = c.cat;
      const Tree start_before = c.start_tree(), bbs_before = c.bbs_tree();
      auto command = [&](catalogue::Catalogue& cat, catalogue::Reporter& reporter, catalogue::Reporter& failures) {
        // As the forms do: DISKS.DAT's failure is told by the catalogue's reporter.
        const bbs::Status s = d == Direction::mount ? mount::apply_mount(cat, index, nullptr, k.piece)
                                                    : mount::apply_dismount(cat, index, nullptr, k.piece);
        if (s.failed()) (mount::told_as_catalogues(s.failure()) ? reporter : failures).report(s.failure());
        return !s.failed();
      };

      RecordingReporter reporter, failures;
      catalogue::Catalogue cat = cat_before;
      bool done = false;
      const long total = run_with_fault(0, [&] { done = command(cat, reporter, failures); });
      ASSERT_TRUE(done);
      ASSERT_TRUE(reporter.messages.empty() && failures.messages.empty());
      const Tree start_after = without_journal(c.start_tree()), bbs_after = c.bbs_tree();
      const std::string label_after = label_of(cat.entries[index].group);
      ASSERT_FALSE(same_tree(bbs_before, bbs_after));

      int failed = 0;
      for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n));
        reset();
        RecordingReporter r, f;
        catalogue::Catalogue run = cat_before;
        run_with_fault(n, [&] { done = command(run, r, f); });
        figures().files_compared += 3;
        if (done) {
          EXPECT_TRUE(same_tree(bbs_after, c.bbs_tree()));
          EXPECT_TRUE(same_tree(start_after, without_journal(c.start_tree())));
          EXPECT_EQ(label_of(run.entries[index].group), label_after);
          continue;
        }
        ++failed;
        ASSERT_EQ(r.messages.size() + f.messages.size(), 1u) << "a failure reported once";
        const bbs::Failure& told = r.failures.empty() ? f.failures[0] : r.failures[0];
        EXPECT_EQ(told.notes, std::vector<std::string>{mount::nothing_changed}) << told.message();
        // DISKS.DAT's own failures are told as the catalogue's.
        EXPECT_EQ(!r.messages.empty(), told.path == c.disks_path()) << told.message();
        EXPECT_TRUE(same_tree(bbs_before, c.bbs_tree()));
        EXPECT_TRUE(same_tree(start_before, without_journal(c.start_tree())));
        EXPECT_EQ(label_of(run.entries[index].group), label_of(cat_before.entries[index].group));
      }
      // Nearly every operation of the command can make it fail.
      EXPECT_GE(failed, total / 2);
    }
}

// varlist reads and never writes. A failed open prints its message; a read
// that fails ends the listing after the groups read so far, said on
// standard error; a failed close comes after the whole listing. Every one
// ends with a status that is not 0.
TEST(FaultEveryOperation, ListingSaysWhatFailedAndPrintsOnlyWholeLines) {
  struct Case { const char* what; bool areas_empty; };
  for (const Case& k : {Case{"with areas", false}, Case{"FILES.RA empty", true}}) {
    SCOPED_TRACE(k.what);
    Config c;
    write_bytes(c.groups_path(), concat(many_groups(600)));  // more than one read
    std::vector<bbs::AreaRecord> areas;
    for (int i = 0; i < 50 && !k.areas_empty; ++i) {
      AreaShape shape{"Area " + std::to_string(i), static_cast<std::uint16_t>(i % 40 + 1)};
      areas.push_back(make_area(shape));
    }
    write_bytes(c.areas_path(), concat(areas));
    const Tree bbs_before = c.bbs_tree();

    const int out = ::memfd_create("listing", 0), err = ::memfd_create("errors", 0);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    auto text_of = [](int fd) {
      std::string s;
      ::lseek(fd, 0, SEEK_SET);
      char buf[65536];
      ssize_t r;
      while ((r = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(r));
      return s;
    };
    auto listing = [&](long n, int* status) {
      EXPECT_EQ(::ftruncate(out, 0), 0);
      EXPECT_EQ(::ftruncate(err, 0), 0);
      ::lseek(out, 0, SEEK_SET);
      ::lseek(err, 0, SEEK_SET);
      varlist::ListingIo io;
      io.out_fd = out;
      io.err_fd = err;
      return run_with_fault(n, [&] { *status = varlist::list_groups(c.bbs.path(), varlist::NameCharset::utf8, io); });
    };
    int status = -1;
    const long total = listing(0, &status);
    ASSERT_EQ(status, varlist::listed);
    const std::string whole = text_of(out);
    ASSERT_FALSE(whole.empty());

    for (long n = 1; n <= total; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n));
      listing(n, &status);
      const std::string printed = text_of(out), said = text_of(err);
      ++figures().files_compared;
      if (status == varlist::open_failed) {
        EXPECT_TRUE(printed == "\n\nUnable to open " + c.groups_path() + "!\n" ||
                    printed == "\n\nUnable to open " + c.areas_path() + "!\n")
            << printed;
      } else if (status == varlist::read_failed) {
        EXPECT_EQ(whole.compare(0, printed.size(), printed), 0) << "not the start of the listing";
        EXPECT_TRUE(printed.empty() || printed.back() == '\n');
        EXPECT_NE(said.find("error reading"), std::string::npos) << said;
      } else {
        EXPECT_EQ(status, varlist::close_failed);
        EXPECT_EQ(printed, whole);
        EXPECT_NE(said.find("error closing"), std::string::npos) << said;
      }
      EXPECT_TRUE(same_tree(bbs_before, c.bbs_tree()));
    }
    ::close(out);
    ::close(err);
  }
}

}  // namespace
}  // namespace reliability
