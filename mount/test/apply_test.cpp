// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "bbs/file_io.h"
#include "mount/mount.h"
#include "mount/testing/loaded_small_bbs.h"

namespace mount::test {
namespace {

// Runs mounts and dismounts on a Bench, a set of files with a catalogue over them, and compares
// whole files with the bytes expected. The first tests cover finished operations under different
// choices, the later ones files that are missing, cut or fail partway, where the files and the
// group's label must be as before. Two hooks in the file layer, the armed faults and the change
// hook, outlive the call they are set for, so each test that sets one clears it before it checks
// the files.
constexpr std::uint16_t yes = catalogue::choice_yes, no = catalogue::choice_no;

TEST(MarkAreaName, PadsOrCutsToThirtyAndSetsTheLastThree) {
  struct Case { std::string name; std::string mark; std::string expected; };
  // With 27 characters, a three-character mark fills the name to exactly 30 and nothing is padded
  // or lost.
  const std::string n27 = "Twenty-seven characters abc";
  // The cases cover an empty name, a short one, one past 30, a mark replaced by the other in both
  // directions, and a name of 28 characters, whose last one gives way to the mark.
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
    // The expected record is the old one with its length (byte 4) and its name (from byte 5)
    // changed, so the comparison also catches a change to any other byte.
    Bytes expected(before.bytes().begin(), before.bytes().end());
    expected[4] = 30;
    put_text(expected, 5, c.expected);
    EXPECT_EQ(Bytes(area.bytes().begin(), area.bytes().end()), expected) << "name \"" << c.name << "\"";
  }
}

// Raw numbers and not bools, so that a case can store values a yes or no would not give.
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
    for (DiskRecord* d : {&b.cat.entries[c.index].disk, &expected_disks[c.index]}) {
      d->set_drive_byte('E');
      d->set_device(254);
      set_options(*d, c.options);
    }
    Recorder failures;
    EXPECT_TRUE(catalogue::reported(apply_mount(b.cat, c.index), failures));
    EXPECT_TRUE(failures.messages.empty());

    const DiskRecord& d = expected_disks[c.index];
    EXPECT_EQ(b.disk_file(), concat(expected_disks));
    EXPECT_EQ(b.group_file(), Bench::groups_after(c.n, true));
    EXPECT_EQ(b.area_file(), Bench::areas_after(c.n, true,
                                                {c.options.names == yes, c.options.security == yes,
                                                 c.options.flags == yes, 'E', 254}));
    EXPECT_EQ(label_of(b.cat.entries[c.index].group), label_of('E', c.n, Bench::name_after(c.n, true)));
    EXPECT_EQ(b.cat.entries[c.index].disk, d);
  }
}

TEST(ApplyMount, BlankDriveLeavesEveryPathAsItWasAndTheLabelBlank) {
  Bench b;
  b.cat.entries[1].disk.set_drive_byte(' ');
  b.cat.entries[1].disk.set_device(9);
  Recorder failures;
  EXPECT_TRUE(catalogue::reported(apply_mount(b.cat, 1), failures));
  const Bytes after = b.area_file();
  ASSERT_EQ(after.size(), b.area_records.size() * 168);
  ASSERT_FALSE(areas_of_group(3).empty());
  for (std::size_t i : areas_of_group(3)) {
    SCOPED_TRACE("area " + std::to_string(i + 1));
    EXPECT_EQ(after[i * 168 + 47], b.area_records[i].bytes()[47]);  // path character 1
    EXPECT_NE(after[i * 168 + 47], ' ');
    EXPECT_EQ(after[i * 168 + 154], 9);  // device
  }
  EXPECT_EQ(label_of(b.cat.entries[1].group)[0], ' ');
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
    for (DiskRecord* d : {&b.cat.entries[c.index].disk, &expected_disks[c.index]}) set_options(*d, c.options);
    Recorder failures;
    EXPECT_TRUE(catalogue::reported(apply_dismount(b.cat, c.index), failures));
    EXPECT_TRUE(failures.messages.empty());

    const DiskRecord& d = expected_disks[c.index];
    EXPECT_EQ(b.disk_file(), concat(expected_disks));
    EXPECT_EQ(b.group_file(), Bench::groups_after(c.n, false));
    EXPECT_EQ(b.area_file(), Bench::areas_after(c.n, false,
                                                {c.options.names == yes, c.options.security == yes,
                                                 c.options.flags == yes, {}, {}}));
    EXPECT_EQ(label_of(b.cat.entries[c.index].group), label_of(' ', c.n, Bench::name_after(c.n, false)));
    EXPECT_EQ(b.cat.entries[c.index].disk, d);
  }
}

TEST(ApplyDismount, AllOptionsNoStillRewritesTheGroupAndLeavesEveryAreaByte) {
  Bench b;
  const Bytes areas_before = b.area_file();
  set_options(b.cat.entries[1].disk, {no, no, no});
  Recorder failures;
  EXPECT_TRUE(catalogue::reported(apply_dismount(b.cat, 1), failures));
  EXPECT_EQ(b.area_file(), areas_before);
  EXPECT_EQ(b.group_file(), Bench::groups_after(3, false));
}

enum class Step { mount, dismount };

void run(Bench& b, const std::vector<Step>& steps) {
  for (Step s : steps) {
    Recorder failures;
    bool done = s == Step::mount ? catalogue::reported(apply_mount(b.cat, 1), failures)
                                 : catalogue::reported(apply_dismount(b.cat, 1), failures);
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
    for (Bench* b : {&twice, &once}) b->cat.entries[1].disk.set_drive_byte('G');
    run(twice, c.steps);
    run(once, c.alone);
    EXPECT_EQ(twice.group_file(), once.group_file());
    EXPECT_EQ(twice.area_file(), once.area_file());
    EXPECT_EQ(twice.disk_file(), once.disk_file());
    EXPECT_EQ(label_of(twice.cat.entries[1].group), label_of(once.cat.entries[1].group));
  }
}

// The note every failed operation carries.
const std::vector<std::string> unchanged = {nothing_changed};

bbs::Status run_once(Bench& b, bool mounting, std::size_t index = 1) {
  return mounting ? apply_mount(b.cat, index) : apply_dismount(b.cat, index);
}

TEST(ApplyMount, BbsFileThatCannotBeOpenedIsShownAndChangesNothing) {
  enum class Spoil { remove, directory };
  struct Case { bool mount; bool groups_file; Spoil spoil; };
  for (const Case& c : {Case{true, true, Spoil::remove}, Case{true, false, Spoil::remove},
                        Case{false, true, Spoil::remove}, Case{false, false, Spoil::remove},
                        Case{true, true, Spoil::directory}, Case{false, false, Spoil::directory}}) {
    SCOPED_TRACE(std::string(c.mount ? "mount" : "dismount") + (c.groups_file ? ", FGROUPS.RA" : ", FILES.RA") +
                 (c.spoil == Spoil::remove ? " missing" : " a directory"));
    Bench b;
    b.cat.entries[1].disk.set_drive_byte('H');
    const std::string spoilt = c.groups_file ? b.group_path() : b.area_path();
    const Bytes disks_before = b.disk_file(), groups_before = b.group_file(), areas_before = b.area_file();
    const std::string label_before = label_of(b.cat.entries[1].group);
    std::filesystem::remove(spoilt);
    if (c.spoil == Spoil::directory) std::filesystem::create_directory(spoilt);

    const bbs::Status s = run_once(b, c.mount);
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s->message(),
              "Unable to open " + spoilt + ": " + bbs::describe_errno(c.spoil == Spoil::remove ? ENOENT : EISDIR));
    EXPECT_EQ(s->notes, unchanged);
    EXPECT_FALSE(told_as_catalogues(s.failure()));
    EXPECT_EQ(b.disk_file(), disks_before);
    EXPECT_EQ(c.groups_file ? b.area_file() : b.group_file(), c.groups_file ? areas_before : groups_before);
    EXPECT_EQ(label_of(b.cat.entries[1].group), label_before);
    EXPECT_FALSE(std::filesystem::exists(b.files.system.file("VARNEL.JNL")));
  }
}

TEST(ApplyMount, GroupRecordNoLongerInTheFileIsShownAndNothingIsWritten) {
  struct Case { const char* what; std::size_t keep; };
  // Group records are 153 bytes long: 2 * 153 + 50 = 356 bytes keep records 1 and 2 whole and 50
  // bytes of record 3. A part of a record must fail just as a missing one does.
  for (const Case& c : {Case{"emptied", 0}, Case{"cut inside record 3", 2 * 153 + 50}}) {
    SCOPED_TRACE(c.what);
    for (bool mount : {true, false}) {
      Bench b;
      Bytes groups = b.group_file();
      groups.resize(c.keep);
      write_bytes(b.group_path(), groups);
      const Bytes areas_before = b.area_file(), disks_before = b.disk_file();
      const bbs::Status s = run_once(b, mount);
      ASSERT_TRUE(s.failed());
      EXPECT_EQ(s->message(), "Unable to read record 3 of " + b.group_path());
      EXPECT_EQ(s->notes, unchanged);
      // The file must stay at its cut length; writing record 3 would have made it longer.
      EXPECT_EQ(b.group_file(), groups);
      EXPECT_EQ(b.area_file(), areas_before);
      EXPECT_EQ(b.disk_file(), disks_before);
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
  EXPECT_TRUE(catalogue::reported(apply_mount(b.cat, 1), failures));
  EXPECT_TRUE(failures.messages.empty());
  Bytes expected = Bench::areas_after(3, true);
  expected.resize(5 * 168);
  expected.insert(expected.end(), areas.begin() + 5 * 168, areas.end());
  EXPECT_EQ(b.area_file(), expected);
}

// A failure at any file operation of the operation (opening, reading,
// writing, syncing, renaming, removing): either it made no difference and
// the mount is done, or all three files are as they were before it, the
// label too, and the failure says so.
TEST(ApplyMount, AFailureAtAnyOperationLeavesAllThreeFilesAsBefore) {
  struct Case {
    const char* what;
    std::optional<bbs::FileOp> only;
    int error;
    bool partial;
    std::size_t piece = bbs::update_piece_records;
  };
  for (const Case& c : {Case{"any operation", {}, EIO, false}, Case{"a write, half written", bbs::FileOp::write, ENOSPC, true},
                        Case{"a sync", bbs::FileOp::sync, EIO, false},
                        Case{"any operation, FILES.RA in pieces of 3 records", {}, EIO, false, 3}}) {
    for (bool mount : {true, false}) {
      for (long n = 1;; ++n) {
        SCOPED_TRACE(std::string(c.what) + (mount ? ", mount" : ", dismount") + ", failing number " + std::to_string(n));
        Bench b;
        b.cat.entries[1].disk.set_device(99);
        const Bytes disks_before = b.disk_file(), groups_before = b.group_file(), areas_before = b.area_file();
        const std::string label_before = label_of(b.cat.entries[1].group);
        bbs::FaultPlan plan;
        plan.fail_at = n;
        plan.only = c.only;
        plan.error = c.error;
        plan.partial = c.partial;
        bbs::arm_faults(plan);
        const bbs::Status s = mount ? apply_mount(b.cat, 1, nullptr, c.piece)
                                    : apply_dismount(b.cat, 1, nullptr, c.piece);
        const long seen = bbs::counted_operations();
        bbs::disarm_faults();
        if (seen < n) {  // the fault was never reached: every operation had its turn
          EXPECT_FALSE(s.failed());
          EXPECT_GT(n, 3);
          break;
        }
        if (!s.failed()) {
          EXPECT_EQ(b.group_file(), Bench::groups_after(3, mount));
          continue;
        }
        EXPECT_EQ(b.disk_file(), disks_before);
        EXPECT_EQ(b.group_file(), groups_before);
        EXPECT_EQ(b.area_file(), areas_before);
        EXPECT_EQ(label_of(b.cat.entries[1].group), label_before);
        EXPECT_EQ(s->notes, unchanged);
        // DISKS.DAT's failure is told as the catalogue's, and no other.
        EXPECT_EQ(told_as_catalogues(s.failure()), s->path == b.disks_path()) << s->message();
        for (const auto& e : std::filesystem::directory_iterator(b.start.path()))
          EXPECT_TRUE(e.path().filename() == "DISKS.DAT") << e.path();
      }
    }
  }
}

// The writes that reach a file through the seam, as offset and length.
struct WritesTo {
  // The hook gets an open descriptor and no path for a write, so the file is known by its inode.
  // That works because FILES.RA is written in place; a file renamed over it would have another
  // inode.
  explicit WritesTo(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    inode = st.st_ino;
    // The hook holds this object's address, so the object must stay where it is while the hook is
    // set. There is one hook at a time, and a second WritesTo would replace the first.
    bbs::set_change_hook([this](const bbs::FileChange& c) {
      struct stat at;
      // A truncation comes through as a write too and is left out, for it carries no record bytes.
      if (c.op == bbs::FileOp::write && !c.truncate && ::fstat(c.fd, &at) == 0 && at.st_ino == inode)
        seen.emplace_back(c.offset, c.bytes.size());
    });
  }
  // Without this the next write would call into an object that is gone.
  ~WritesTo() { bbs::set_change_hook({}); }
  ino_t inode = 0;
  std::vector<std::pair<std::uint64_t, std::size_t>> seen;
};

// FILES.RA read in small pieces: the run of group 3's records 1 to 4 is cut
// by most of them, yet the files end as with the programs' piece, and each
// run of changed records still goes out with one write (1 to 4, then 6).
TEST(ApplyMount, SmallPiecesEndTheSameAndEachRunIsStillOneWrite) {
  for (bool mount : {true, false}) {
    Bench whole;
    whole.cat.entries[1].disk.set_drive_byte('G');
    ASSERT_FALSE(run_once(whole, mount).failed());
    const std::vector<std::pair<std::uint64_t, std::size_t>> runs = {{0, 4 * 168}, {5 * 168, 168}};
    for (std::size_t piece : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
      SCOPED_TRACE(std::string(mount ? "mount" : "dismount") + " in pieces of " + std::to_string(piece) + " records");
      Bench b;
      b.cat.entries[1].disk.set_drive_byte('G');
      std::size_t areas = 0;
      bbs::Status s;
      {
        WritesTo writes(b.area_path());
        s = mount ? apply_mount(b.cat, 1, &areas, piece) : apply_dismount(b.cat, 1, &areas, piece);
        EXPECT_EQ(writes.seen, runs);
      }
      ASSERT_FALSE(s.failed()) << s->message();
      EXPECT_EQ(areas, 5u);
      EXPECT_EQ(b.area_file(), whole.area_file());
      EXPECT_EQ(b.group_file(), whole.group_file());
      EXPECT_EQ(b.disk_file(), whole.disk_file());
    }
  }
}

// Another program cuts FILES.RA after the plan was made, before the areas
// are written: a write now would grow the file again. The operation stops,
// says so, puts back what it wrote and leaves the file at its new length.
TEST(ApplyMount, FilesRaCutAfterThePlanIsNeverExtended) {
  struct Case {
    const char* what;
    std::string at;        // the file whose first change the cut comes before
    std::size_t cut_to;    // records
  };
  for (const Case& c : {Case{"emptied at the journal's writing", "VARNEL.JNL.new", 0},
                        Case{"cut inside the first run at the group record's write", "FGROUPS.RA", 2},
                        Case{"cut between the runs at the group record's write", "FGROUPS.RA", 5}}) {
    for (bool mount : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (mount ? ", mount" : ", dismount"));
      Bench b;
      b.cat.entries[1].disk.set_device(77);
      const Bytes disks_before = b.disk_file(), groups_before = b.group_file(), areas_before = b.area_file();
      struct stat st;
      ASSERT_EQ(::stat(b.group_path().c_str(), &st), 0);
      const ino_t groups_inode = st.st_ino;
      bool cut = false;
      bbs::set_change_hook([&](const bbs::FileChange& ch) {
        if (cut) return;
        struct stat at;
        const bool journal = ch.op == bbs::FileOp::open && ch.name == c.at;
        const bool groups = c.at == "FGROUPS.RA" && ch.op == bbs::FileOp::write && ::fstat(ch.fd, &at) == 0 &&
                            at.st_ino == groups_inode;
        if (!journal && !groups) return;
        cut = true;
        EXPECT_EQ(::truncate(b.area_path().c_str(), static_cast<off_t>(c.cut_to * 168)), 0);
      });
      const bbs::Status s = run_once(b, mount);
      bbs::set_change_hook({});
      ASSERT_TRUE(cut);
      ASSERT_TRUE(s.failed());
      EXPECT_EQ(s->kind, bbs::Failure::Kind::shrunk);
      EXPECT_EQ(s->message(), b.area_path() + " shrank while it was being updated");
      ASSERT_FALSE(s->notes.empty());
      EXPECT_EQ(s->notes[0], nothing_changed);
      EXPECT_EQ(b.area_file(), Bytes(areas_before.begin(), areas_before.begin() + static_cast<long>(c.cut_to * 168)));
      EXPECT_EQ(b.group_file(), groups_before);
      EXPECT_EQ(b.disk_file(), disks_before);
    }
  }
}

TEST(ApplyMount, DisksDatThatCannotBeWrittenChangesNoBbsFile) {
  struct Case { const char* what; bool directory_for_disks; };
  for (const Case& c : {Case{"a regular file on the way to DISKS.DAT", false}, Case{"a directory as DISKS.DAT", true}}) {
    SCOPED_TRACE(c.what);
    Bench b;
    std::string disks = b.start.file("plain") + "/DISKS.DAT";
    if (c.directory_for_disks) {
      std::filesystem::remove(b.disks_path());
      std::filesystem::create_directory(b.disks_path());
      disks = b.disks_path();
    } else {
      write_bytes(b.start.file("plain"), {1});
      b.cat.start_dir = b.start.file("plain");  // DISKS.DAT would lie under a regular file
    }
    const Bytes groups_before = b.group_file(), areas_before = b.area_file();
    const bbs::Status s = run_once(b, true);
    ASSERT_TRUE(s.failed());
    const std::string why = bbs::describe_errno(c.directory_for_disks ? EISDIR : ENOTDIR);
    EXPECT_EQ(s->message(), "Unable to open " + disks + ": " + why);
    EXPECT_EQ(s->notes, unchanged);
    EXPECT_TRUE(told_as_catalogues(s.failure()));
    EXPECT_EQ(b.group_file(), groups_before);
    EXPECT_EQ(b.area_file(), areas_before);
  }
}

}  // namespace
}  // namespace mount::test
