// SPDX-License-Identifier: MIT
// Random BBS configurations, seeded so every run tries the same ones: every
// group is mounted and dismounted in turn by the mount logic, and each step
// may change only the bytes it owns, in group n's record and in the areas of
// group n, and there each field reads back as the disk's stored attributes
// and options say; repeating a step changes nothing more. What exactly a step writes
// is the hand-spelled table of testing/small_bbs.h, whose every write lies
// within the same owned bytes and passes the same field checks. The catalogue's save and reload are a fixed
// point on the same configurations.
#include <gtest/gtest.h>

#include <random>

#include "bbs/record_file.h"
#include "catalogue/catalogue.h"
#include "mount/mount.h"
#include "testing/fixtures.h"
#include "testing/small_bbs.h"
#include "tests/reliability/harness.h"
#include "testing/mount_checks.h"

namespace reliability {
namespace {

using catalogue::DiskRecord;
using testing_support::area_bytes_a_step_may_change;
using testing_support::group_bytes_a_step_may_change;
using testing_support::write_bytes;
using Bytes = std::vector<std::uint8_t>;

// Each mount and dismount also saves DISKS.DAT with a flush to the disk,
// which sets the pace.
constexpr unsigned mount_configurations = 30;
constexpr unsigned catalogue_configurations = 60;

struct Random {
  std::mt19937 gen;
  explicit Random(unsigned seed) : gen(seed) {}
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(gen); }
  bool chance(unsigned in) { return below(in) == 0; }
  std::uint8_t byte() { return static_cast<std::uint8_t>(below(256)); }
  Bytes bytes(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = byte();
    return b;
  }
};

// FGROUPS.RA: some empty records, some name lengths past the field.
// FILES.RA: areas in the groups, beyond them and in none, through `group`
// and `alt_groups`. DISKS.DAT: records for groups, strangers, duplicates.
// Each may end in a partial record.
struct RandomConfig {
  unsigned groups = 0;
  Bytes fgroups, files, disks;

  explicit RandomConfig(Random& r) {
    groups = 1 + r.below(40);
    for (unsigned i = 0; i < groups; ++i) {
      bbs::GroupRecord rec(r.bytes(bbs::GroupRecord::size));
      rec.set_name_length(static_cast<std::uint8_t>(r.chance(5) ? 0 : 1 + r.below(45)));
      fgroups.insert(fgroups.end(), rec.bytes().begin(), rec.bytes().end());
    }
    auto group_number = [&] { return static_cast<std::uint16_t>(r.below(groups + 3)); };
    const unsigned areas = r.below(150);
    for (unsigned k = 0; k < areas; ++k) {
      bbs::AreaRecord a(r.bytes(bbs::AreaRecord::size));
      a.set_group(group_number());
      for (int i = 0; i < 3; ++i) a.set_alt_group(i, r.chance(3) ? group_number() : 0);
      a.set_name_length(static_cast<std::uint8_t>(r.below(40)));
      files.insert(files.end(), a.bytes().begin(), a.bytes().end());
    }
    const unsigned stored = r.below(groups + 6);
    for (unsigned i = 0; i < stored; ++i) {
      DiskRecord d(r.bytes(DiskRecord::size));
      d.set_group_number(group_number());
      disks.insert(disks.end(), d.bytes().begin(), d.bytes().end());
    }
    for (Bytes* f : {&fgroups, &files, &disks})
      if (r.chance(3)) {
        const Bytes tail = r.bytes(1 + r.below(100));
        f->insert(f->end(), tail.begin(), tail.end());
      }
  }

  void write(const Config& c) const {
    write_bytes(c.groups_path(), fgroups);
    write_bytes(c.areas_path(), files);
    write_bytes(c.disks_path(), disks);
  }
};

// `after` differs from `before` only inside whole records for which
// `may_change` holds, and there only at owned offsets.
template <std::size_t N, class MayChange>
::testing::AssertionResult only_owned_changed(const Bytes& before, const Bytes& after, MayChange may_change,
                                              const std::array<bool, N>& owned) {
  ++figures().files_compared;
  if (before.size() != after.size())
    return ::testing::AssertionFailure() << "size " << before.size() << " became " << after.size();
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const std::size_t record = i / N;
    if (record >= before.size() / N || !may_change(record) || !owned[i % N])
      return ::testing::AssertionFailure() << "byte " << i % N << " of record " << record + 1 << " changed";
  }
  return ::testing::AssertionSuccess();
}

template <class Rec>
Rec record_at(const Bytes& file, std::size_t index) {
  return Rec(std::span<const std::uint8_t>(file.data() + index * Rec::size, Rec::size));
}

enum class Direction { mount, dismount };

// Every whole record for which `touched` holds passes `check` (which names
// the first wrong field).
template <class Rec, class Touched, class Check>
::testing::AssertionResult fields_read_back(const Bytes& before, const Bytes& after, Touched touched, Check check) {
  for (std::size_t k = 0; k < before.size() / Rec::size && k < after.size() / Rec::size; ++k) {
    if (!touched(k)) continue;
    const std::string problem = check(record_at<Rec>(before, k), record_at<Rec>(after, k));
    if (!problem.empty()) return ::testing::AssertionFailure() << "record " << k + 1 << ": " << problem;
  }
  return ::testing::AssertionSuccess();
}

TEST(RandomConfigurations, MountAndDismountOfEveryDiskChangeOnlyTheBytesTheyOwn) {
  for (unsigned seed = 1; seed <= mount_configurations; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random r(seed);
    const RandomConfig config(r);
    Config c;
    config.write(c);
    c.load();
    ASSERT_TRUE(c.reporter.messages.empty());
    ++figures().configurations;

    for (std::size_t i = 0; i < c.cat.entries.size(); ++i) {
      DiskRecord& disk = c.cat.entries[i].disk;
      const std::uint16_t n = disk.group_number();
      SCOPED_TRACE("group " + std::to_string(n));
      disk.set_drive_byte(static_cast<std::uint8_t>(r.chance(4) ? ' ' : 'A' + r.below(26)));
      disk.set_device(r.byte());
      // Any value but 0 acts as "No".
      disk.set_change_names(static_cast<std::uint16_t>(r.below(3)));
      disk.set_change_security(static_cast<std::uint16_t>(r.below(3)));
      disk.set_change_flags(static_cast<std::uint16_t>(r.below(3)));
      const std::string label = label_of(c.cat.entries[i].group);

      auto step = [&](Direction d) {
        RecordingReporter failures;
        const bool done = d == Direction::mount ? catalogue::reported(mount::apply_mount(c.cat, i), failures)
                                                : catalogue::reported(mount::apply_dismount(c.cat, i), failures);
        ASSERT_TRUE(done);
        ASSERT_TRUE(failures.messages.empty());
        ASSERT_TRUE(c.reporter.messages.empty());
        // The label: 39 characters, the drive (or a blank) first, the mark
        // at 29 to 38, the number and the name's first 20 as they were.
        const std::string& now = label_of(c.cat.entries[i].group);
        ASSERT_EQ(now.size(), 39u);
        EXPECT_EQ(now[0], d == Direction::mount ? static_cast<char>(disk.drive().byte()) : ' ');
        EXPECT_EQ(now.substr(1, 28), label.substr(1, 28));
        EXPECT_EQ(now.substr(29), d == Direction::mount ? "          " : " (Offline)");
      };
      auto group_n = [&](std::size_t rec) { return rec + 1 == n; };
      std::vector<bool> belonging;
      for (std::size_t k = 0; k < config.files.size() / bbs::AreaRecord::size; ++k)
        belonging.push_back(bbs::area_belongs_to(record_at<bbs::AreaRecord>(config.files, k), n));
      auto of_group = [&](std::size_t rec) { return static_cast<bool>(belonging[rec]); };

      for (const Direction d : {Direction::mount, Direction::dismount}) {
        const Bytes groups_before = file_bytes(c.groups_path()), areas_before = file_bytes(c.areas_path());
        step(d);
        const Bytes groups_after = file_bytes(c.groups_path()), areas_after = file_bytes(c.areas_path());
        const bool mounting = d == Direction::mount;
        EXPECT_TRUE(only_owned_changed(groups_before, groups_after, group_n, group_bytes_a_step_may_change()));
        EXPECT_TRUE(only_owned_changed(areas_before, areas_after, of_group, area_bytes_a_step_may_change(disk, mounting)));
        EXPECT_TRUE(fields_read_back<bbs::GroupRecord>(
            groups_before, groups_after, group_n, [&](const bbs::GroupRecord& was, const bbs::GroupRecord& now) {
              return testing_support::group_after_step_problem(was, now, disk, mounting);
            }));
        EXPECT_TRUE(fields_read_back<bbs::AreaRecord>(
            areas_before, areas_after, of_group, [&](const bbs::AreaRecord& was, const bbs::AreaRecord& now) {
              return testing_support::area_after_step_problem(was, now, disk, mounting);
            }));
        step(d);  // twice is once
        EXPECT_TRUE(same_bytes(groups_after, file_bytes(c.groups_path())));
        EXPECT_TRUE(same_bytes(areas_after, file_bytes(c.areas_path())));
      }
      // Dismounted, then mounted: as a mount alone leaves it.
      const Bytes groups_offline = file_bytes(c.groups_path()), areas_offline = file_bytes(c.areas_path());
      step(Direction::mount);
      const Bytes groups_remounted = file_bytes(c.groups_path()), areas_remounted = file_bytes(c.areas_path());
      write_bytes(c.groups_path(), groups_offline);
      write_bytes(c.areas_path(), areas_offline);
      step(Direction::dismount);
      step(Direction::mount);
      EXPECT_TRUE(same_bytes(groups_remounted, file_bytes(c.groups_path())));
      EXPECT_TRUE(same_bytes(areas_remounted, file_bytes(c.areas_path())));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(RandomConfigurations, SavedCatalogueIsWholeRisingAndReloadsToTheSameBytes) {
  for (unsigned seed = 1; seed <= catalogue_configurations; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random r(1000 + seed);
    const RandomConfig config(r);
    Config c;
    config.write(c);
    c.load();
    ASSERT_TRUE(c.reporter.messages.empty());
    ++figures().configurations;
    for (auto& e : c.cat.entries)
      if (r.chance(3)) e.group.disk_tag = e.group.disk_tag ? 0 : 1;
    ASSERT_TRUE(catalogue::reported(catalogue::save_disks(c.cat), c.reporter));
    const Bytes saved = file_bytes(c.disks_path());
    ++figures().files_compared;

    std::vector<DiskRecord> expected;
    for (std::size_t i = 0; i < c.cat.entries.size(); ++i)
      if (c.cat.entries[i].group.disk_tag) {
        DiskRecord d = c.cat.entries[i].disk;
        d.clear_reserved();
        expected.push_back(d);
      }
    ASSERT_EQ(saved.size(), expected.size() * DiskRecord::size);
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const DiskRecord d = record_at<DiskRecord>(saved, k);
      EXPECT_EQ(d, expected[k]);
      EXPECT_GT(d.group_number(), previous);
      previous = d.group_number();
    }

    Config again;
    write_bytes(again.groups_path(), config.fgroups);
    write_bytes(again.disks_path(), saved);
    again.load();
    ASSERT_TRUE(catalogue::reported(catalogue::save_disks(again.cat), again.reporter));
    EXPECT_TRUE(same_bytes(saved, file_bytes(again.disks_path())));
  }
}

// The bytes the table says each mount and dismount writes are bytes the
// masks above let it own, under every set of options.
TEST(OwnedBytes, HoldEveryWriteOfTheTable) {
  using testing_support::BbsFile;
  for (const std::uint16_t n : testing_support::SmallBbs::disk_groups)
    for (const Direction d : {Direction::mount, Direction::dismount})
      for (unsigned options = 0; options < 8; ++options) {
        DiskRecord disk;
        disk.set_change_names(options & 1 ? catalogue::choice_no : catalogue::choice_yes);
        disk.set_change_security(options & 2 ? catalogue::choice_no : catalogue::choice_yes);
        disk.set_change_flags(options & 4 ? catalogue::choice_no : catalogue::choice_yes);
        const testing_support::WriteOptions o{!(options & 1), !(options & 2), !(options & 4), {}, {}};
        const auto& writes = d == Direction::mount ? testing_support::mount_writes(n) : testing_support::dismount_writes(n);
        ASSERT_FALSE(writes.empty());
        // A write that happens shows as bytes that differ from a filler
        // byte no write holds.
        for (const BbsFile file : {BbsFile::groups, BbsFile::areas}) {
          const std::size_t size = file == BbsFile::groups ? bbs::GroupRecord::size : bbs::AreaRecord::size;
          const Bytes filler(8 * size, 0xA5);
          const Bytes after = testing_support::after_writes(filler, file, writes, o);
          for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] == filler[i]) continue;
            const bool owned = file == BbsFile::groups
                                   ? group_bytes_a_step_may_change()[i % size]
                                   : area_bytes_a_step_may_change(disk, d == Direction::mount)[i % size];
            EXPECT_TRUE(owned) << "group " << n << (d == Direction::mount ? " mount" : " dismount") << ", options "
                               << options << ": byte " << i % size << " of record " << i / size + 1;
          }
        }
      }
}

// The table and the field checks above agree: every record the table
// writes for a disk of the small BBS reads back as the checks want it.
TEST(FieldChecks, AcceptWhatTheTableWritesForEveryDisk) {
  using testing_support::BbsFile;
  using testing_support::SmallBbs;
  const auto disks = SmallBbs::disks();
  for (std::size_t i = 0; i < std::size(SmallBbs::disk_groups); ++i)
    for (const bool mounting : {true, false}) {
      const std::uint16_t n = SmallBbs::disk_groups[i];
      SCOPED_TRACE("group " + std::to_string(n) + (mounting ? " mount" : " dismount"));
      const DiskRecord& disk = disks.at(i);
      ASSERT_EQ(disk.group_number(), n);
      const auto& writes = mounting ? testing_support::mount_writes(n) : testing_support::dismount_writes(n);
      const Bytes groups_before = SmallBbs::groups_before(), areas_before = SmallBbs::areas_before();
      const Bytes groups_after = testing_support::after_writes(groups_before, BbsFile::groups, writes);
      const Bytes areas_after = testing_support::after_writes(areas_before, BbsFile::areas, writes);
      EXPECT_TRUE(fields_read_back<bbs::GroupRecord>(
          groups_before, groups_after, [&](std::size_t k) { return k + 1 == n; },
          [&](const bbs::GroupRecord& was, const bbs::GroupRecord& now) {
            return testing_support::group_after_step_problem(was, now, disk, mounting);
          }));
      std::size_t areas_of_group = 0;
      EXPECT_TRUE(fields_read_back<bbs::AreaRecord>(
          areas_before, areas_after,
          [&](std::size_t k) {
            const bool of_group = bbs::area_belongs_to(record_at<bbs::AreaRecord>(areas_before, k), n);
            areas_of_group += of_group;
            return of_group;
          },
          [&](const bbs::AreaRecord& was, const bbs::AreaRecord& now) {
            return testing_support::area_after_step_problem(was, now, disk, mounting);
          }));
      EXPECT_GT(areas_of_group, 0u);
    }
}

}  // namespace
}  // namespace reliability
