// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "bbs/file_io.h"
#include "mount/mount.h"
#include "mount/test/bench.h"

namespace mount::test {
namespace {

constexpr std::uint16_t yes = catalogue::choice_yes, no = catalogue::choice_no;

TEST(MarkAreaName, PadsOrCutsToThirtyAndSetsTheLastThree) {
  struct Case { std::string name; std::string mark; std::string expected; };
  const std::string n27 = "Twenty-seven characters abc";
  for (const Case& c : {Case{"", "   ", blanks(30)},
                        Case{"", " **", blanks(27) + " **"},
                        Case{"Ten chars!", " **", "Ten chars!" + blanks(17) + " **"},
                        Case{name35, "   ", name35.substr(0, 27) + "   "},
                        Case{n27 + " **", "   ", n27 + "   "},
                        Case{n27 + "   ", " **", n27 + " **"},
                        Case{"Exactly twenty-eight chars!!", " **", "Exactly twenty-eight chars! **"}}) {
    const bbs::AreaRecord before = testing_support::make_area(AreaShape{c.name, 1, {0, 0, 0}, "C:\\X", 0x5A});
    bbs::AreaRecord area = before;
    mark_area_name(area, c.mark);
    Bytes expected(before.bytes().begin(), before.bytes().end());
    expected[4] = 30;
    put_text(expected, 5, c.expected);
    EXPECT_EQ(Bytes(area.bytes().begin(), area.bytes().end()), expected) << "name \"" << c.name << "\"";
  }
}

struct Options { std::uint16_t names, security, flags; };

void set_options(DiskRecord& d, const Options& o) {
  d.set_change_names(o.names);
  d.set_change_security(o.security);
  d.set_change_flags(o.flags);
}

TEST(ApplyMount, SavesThenRewritesTheGroupAndItsAreasAsTheOptionsSay) {
  struct Case { std::size_t index; std::uint16_t n; Options options; };
  for (const Case& c : {Case{1, 3, {yes, yes, yes}}, Case{1, 3, {no, no, no}}, Case{1, 3, {yes, no, yes}},
                        Case{1, 3, {no, yes, no}}, Case{0, 1, {yes, yes, no}}, Case{2, 4, {yes, yes, yes}},
                        Case{1, 3, {7, 2, 0xFFFF}}}) {
    SCOPED_TRACE("group " + std::to_string(c.n) + " options " + std::to_string(c.options.names) + "/" +
                 std::to_string(c.options.security) + "/" + std::to_string(c.options.flags));
    Bench b;
    // What the form leaves in the record.
    std::vector<DiskRecord> expected_disks = b.stored_disks;
    for (DiskRecord* d : {&b.cat.disks[c.index], &expected_disks[c.index]}) {
      d->set_drive_byte('E');
      d->set_device(254);
      set_options(*d, c.options);
    }
    Recorder failures;
    EXPECT_TRUE(catalogue::reported(apply_mount(b.cat, b.reporter, c.index), failures));
    EXPECT_TRUE(failures.messages.empty());
    EXPECT_TRUE(b.reporter.messages.empty());

    const DiskRecord& d = expected_disks[c.index];
    EXPECT_EQ(b.disk_file(), concat(expected_disks));
    EXPECT_EQ(b.group_file(), Bench::groups_after(c.n, true));
    EXPECT_EQ(b.area_file(), Bench::areas_after(c.n, true,
                                                {c.options.names == yes, c.options.security == yes,
                                                 c.options.flags == yes, 'E', 254}));
    EXPECT_EQ(label_of(b.cat.groups[c.index]), label_of('E', c.n, Bench::name_after(c.n, true)));
    EXPECT_EQ(b.cat.disks[c.index], d);
  }
}

TEST(ApplyMount, BlankDriveLeavesEveryPathAsItWasAndTheLabelBlank) {
  Bench b;
  b.cat.disks[1].set_drive_byte(' ');
  b.cat.disks[1].set_device(9);
  Recorder failures;
  EXPECT_TRUE(catalogue::reported(apply_mount(b.cat, b.reporter, 1), failures));
  const Bytes after = b.area_file();
  ASSERT_EQ(after.size(), b.area_records.size() * 168);
  ASSERT_FALSE(areas_of_group(3).empty());
  for (std::size_t i : areas_of_group(3)) {
    SCOPED_TRACE("area " + std::to_string(i + 1));
    EXPECT_EQ(after[i * 168 + 47], b.area_records[i].bytes()[47]);  // path character 1
    EXPECT_NE(after[i * 168 + 47], ' ');
    EXPECT_EQ(after[i * 168 + 154], 9);  // device
  }
  EXPECT_EQ(label_of(b.cat.groups[1])[0], ' ');
  EXPECT_EQ(b.disk_file()[105 + 2], ' ');
}

TEST(ApplyDismount, SavesThenMarksTheGroupOfflineAndLeavesDriveAndDevice) {
  struct Case { std::size_t index; std::uint16_t n; Options options; };
  for (const Case& c : {Case{1, 3, {yes, yes, yes}}, Case{1, 3, {yes, no, no}}, Case{1, 3, {no, yes, yes}},
                        Case{0, 1, {no, no, yes}}, Case{2, 4, {yes, yes, yes}}}) {
    SCOPED_TRACE("group " + std::to_string(c.n) + " options " + std::to_string(c.options.names) + "/" +
                 std::to_string(c.options.security) + "/" + std::to_string(c.options.flags));
    Bench b;
    std::vector<DiskRecord> expected_disks = b.stored_disks;
    for (DiskRecord* d : {&b.cat.disks[c.index], &expected_disks[c.index]}) set_options(*d, c.options);
    Recorder failures;
    EXPECT_TRUE(catalogue::reported(apply_dismount(b.cat, b.reporter, c.index), failures));
    EXPECT_TRUE(failures.messages.empty());
    EXPECT_TRUE(b.reporter.messages.empty());

    const DiskRecord& d = expected_disks[c.index];
    EXPECT_EQ(b.disk_file(), concat(expected_disks));
    EXPECT_EQ(b.group_file(), Bench::groups_after(c.n, false));
    EXPECT_EQ(b.area_file(), Bench::areas_after(c.n, false,
                                                {c.options.names == yes, c.options.security == yes,
                                                 c.options.flags == yes, {}, {}}));
    EXPECT_EQ(label_of(b.cat.groups[c.index]), label_of(' ', c.n, Bench::name_after(c.n, false)));
    EXPECT_EQ(b.cat.disks[c.index], d);
  }
}

TEST(ApplyDismount, AllOptionsNoStillRewritesTheGroupAndLeavesEveryAreaByte) {
  Bench b;
  const Bytes areas_before = b.area_file();
  set_options(b.cat.disks[1], {no, no, no});
  Recorder failures;
  EXPECT_TRUE(catalogue::reported(apply_dismount(b.cat, b.reporter, 1), failures));
  EXPECT_EQ(b.area_file(), areas_before);
  EXPECT_EQ(b.group_file(), Bench::groups_after(3, false));
}

enum class Step { mount, dismount };

void run(Bench& b, const std::vector<Step>& steps) {
  for (Step s : steps) {
    Recorder failures;
    bool done = s == Step::mount ? catalogue::reported(apply_mount(b.cat, b.reporter, 1), failures)
                                 : catalogue::reported(apply_dismount(b.cat, b.reporter, 1), failures);
    EXPECT_TRUE(done);
    EXPECT_TRUE(failures.messages.empty());
  }
}

TEST(ApplyMount, RepeatsAndRoundTripsEndAsTheLastStepAlone) {
  struct Case { const char* what; std::vector<Step> steps, alone; };
  for (const Case& c : {Case{"mount twice", {Step::mount, Step::mount}, {Step::mount}},
                        Case{"dismount twice", {Step::dismount, Step::dismount}, {Step::dismount}},
                        Case{"dismount then mount", {Step::dismount, Step::mount}, {Step::mount}},
                        Case{"mount, dismount, mount", {Step::mount, Step::dismount, Step::mount}, {Step::mount}}}) {
    SCOPED_TRACE(c.what);
    Bench twice, once;
    for (Bench* b : {&twice, &once}) b->cat.disks[1].set_drive_byte('G');
    run(twice, c.steps);
    run(once, c.alone);
    EXPECT_EQ(twice.group_file(), once.group_file());
    EXPECT_EQ(twice.area_file(), once.area_file());
    EXPECT_EQ(twice.disk_file(), once.disk_file());
    EXPECT_EQ(label_of(twice.cat.groups[1]), label_of(once.cat.groups[1]));
  }
}

TEST(ApplyMount, BbsFileThatCannotBeOpenedIsShownAndLeavesThePartialState) {
  enum class Spoil { remove, directory };
  struct Case { bool mount; bool groups_file; Spoil spoil; };
  for (const Case& c : {Case{true, true, Spoil::remove}, Case{true, false, Spoil::remove},
                        Case{false, true, Spoil::remove}, Case{false, false, Spoil::remove},
                        Case{true, true, Spoil::directory}, Case{false, false, Spoil::directory}}) {
    SCOPED_TRACE(std::string(c.mount ? "mount" : "dismount") + (c.groups_file ? ", FGROUPS.RA" : ", FILES.RA") +
                 (c.spoil == Spoil::remove ? " missing" : " a directory"));
    Bench b;
    std::vector<DiskRecord> expected_disks = b.stored_disks;
    for (DiskRecord* d : {&b.cat.disks[1], &expected_disks[1]}) d->set_drive_byte('H');
    const std::string spoilt = c.groups_file ? b.group_path() : b.area_path();
    const Bytes groups_before = b.group_file(), areas_before = b.area_file();
    std::filesystem::remove(spoilt);
    if (c.spoil == Spoil::directory) std::filesystem::create_directory(spoilt);

    Recorder failures;
    const bool done = c.mount ? catalogue::reported(apply_mount(b.cat, b.reporter, 1), failures)
                              : catalogue::reported(apply_dismount(b.cat, b.reporter, 1), failures);
    EXPECT_FALSE(done);
    EXPECT_EQ(failures.messages, std::vector<std::string>{"Unable to open " + spoilt});
    EXPECT_TRUE(b.reporter.messages.empty());
    EXPECT_EQ(b.disk_file(), concat(expected_disks));  // saved before the BBS files

    const std::string name = Bench::name_after(3, c.mount);
    if (c.groups_file) {
      EXPECT_EQ(b.area_file(), areas_before);
      // Mounting shows the new drive only once the group record holds it.
      EXPECT_EQ(label_of(b.cat.groups[1]), label_of(c.mount ? 'B' : ' ', 3, name));
    } else {
      EXPECT_EQ(b.group_file(), Bench::groups_after(3, c.mount));
      EXPECT_EQ(label_of(b.cat.groups[1]), label_of(c.mount ? 'H' : ' ', 3, name));
    }
  }
}

TEST(ApplyMount, GroupRecordNoLongerInTheFileIsShownAndNothingIsWritten) {
  struct Case { const char* what; std::size_t keep; };
  for (const Case& c : {Case{"emptied", 0}, Case{"cut inside record 3", 2 * 153 + 50}}) {
    SCOPED_TRACE(c.what);
    for (bool mount : {true, false}) {
      Bench b;
      Bytes groups = b.group_file();
      groups.resize(c.keep);
      write_bytes(b.group_path(), groups);
      const Bytes areas_before = b.area_file();
      Recorder failures;
      EXPECT_FALSE(mount ? catalogue::reported(apply_mount(b.cat, b.reporter, 1), failures)
                         : catalogue::reported(apply_dismount(b.cat, b.reporter, 1), failures));
      EXPECT_EQ(failures.messages,
                std::vector<std::string>{"Unable to read record 3 of " + b.group_path()});
      EXPECT_EQ(b.group_file(), groups);
      EXPECT_EQ(b.area_file(), areas_before);
    }
  }
}

TEST(ApplyMount, FilesRaCutInsideARecordEndsThePassAtTheLastWholeOne) {
  Bench b;
  const std::size_t cut = 5 * 168 + 100;  // inside area 6, which belongs to group 3
  Bytes areas = b.area_file();
  areas.resize(cut);
  write_bytes(b.area_path(), areas);
  Recorder failures;
  EXPECT_TRUE(catalogue::reported(apply_mount(b.cat, b.reporter, 1), failures));
  EXPECT_TRUE(failures.messages.empty());
  Bytes expected = Bench::areas_after(3, true);
  expected.resize(5 * 168);
  expected.insert(expected.end(), areas.begin() + 5 * 168, areas.end());
  EXPECT_EQ(b.area_file(), expected);
}

TEST(ApplyMount, FailedReadOrWriteIsShownAndEndsTheCommand) {
  enum class Where { disks, groups, first_run, second_run, area_read };
  struct Case { Where where; bbs::FaultPlan plan; };
  // Writes in order: DISKS.DAT, group record 3, then the runs of adjacent
  // areas of group 3: areas 1 to 4 with one write, area 6 with another.
  for (const Case& c : {Case{Where::disks, {1, bbs::FileOp::write, ENOSPC}},
                        Case{Where::groups, {2, bbs::FileOp::write, ENOSPC}},
                        Case{Where::first_run, {3, bbs::FileOp::write, EIO}},
                        Case{Where::second_run, {4, bbs::FileOp::write, EIO}},
                        Case{Where::area_read, {2, bbs::FileOp::read, EIO}}}) {
    SCOPED_TRACE(static_cast<int>(c.where));
    Bench b;
    const Bytes disks_before = b.disk_file(), groups_before = b.group_file(), areas_before = b.area_file();
    b.cat.disks[1].set_device(99);
    const Bytes groups_done = Bench::groups_after(3, true);
    const Bytes areas_done = Bench::areas_after(3, true, {true, true, true, {}, 99});

    Recorder failures;
    bbs::arm_faults(c.plan);
    const bool done = catalogue::reported(apply_mount(b.cat, b.reporter, 1), failures);
    bbs::disarm_faults();

    switch (c.where) {
      case Where::disks:
        EXPECT_TRUE(done);
        EXPECT_EQ(b.reporter.messages, std::vector<std::string>{"Unable to write " + b.disks_path()});
        EXPECT_TRUE(failures.messages.empty());
        EXPECT_EQ(b.disk_file(), disks_before);
        EXPECT_EQ(b.group_file(), groups_done);
        EXPECT_EQ(b.area_file(), areas_done);
        break;
      case Where::groups:
        EXPECT_FALSE(done);
        EXPECT_EQ(failures.messages, std::vector<std::string>{"Unable to write " + b.group_path()});
        EXPECT_EQ(b.group_file(), groups_before);
        EXPECT_EQ(b.area_file(), areas_before);
        EXPECT_EQ(label_of(b.cat.groups[1])[0], 'B');
        break;
      case Where::first_run:
      case Where::area_read:
        EXPECT_FALSE(done);
        EXPECT_EQ(failures.messages,
                  std::vector<std::string>{std::string("Unable to ") +
                                           (c.where == Where::area_read ? "read " : "write ") + b.area_path()});
        EXPECT_EQ(b.group_file(), groups_done);
        EXPECT_EQ(b.area_file(), areas_before);
        break;
      case Where::second_run: {
        EXPECT_FALSE(done);
        ASSERT_EQ(failures.messages.size(), 1u);
        Bytes expected = areas_before;  // only the first run of the group was written
        std::copy(areas_done.begin(), areas_done.begin() + 4 * 168, expected.begin());
        EXPECT_EQ(b.area_file(), expected);
        break;
      }
    }
    if (c.where != Where::disks) {
      EXPECT_TRUE(b.reporter.messages.empty());
    }
  }
}

TEST(ApplyMount, DisksDatThatCannotBeWrittenIsReportedAndTheBbsFilesStillChange) {
  Bench b;
  write_bytes(b.start.file("plain"), {1});
  b.cat.start_dir = b.start.file("plain");  // DISKS.DAT would lie under a regular file
  Recorder failures;
  EXPECT_TRUE(catalogue::reported(apply_mount(b.cat, b.reporter, 1), failures));
  EXPECT_EQ(b.reporter.messages, std::vector<std::string>{"Unable to open " + b.start.file("plain") + "/DISKS.DAT"});
  EXPECT_TRUE(failures.messages.empty());
  EXPECT_EQ(b.group_file(), Bench::groups_after(3, true));
  EXPECT_EQ(b.area_file(), Bench::areas_after(3, true));
}

}  // namespace
}  // namespace mount::test
