// SPDX-License-Identifier: MIT
// The edges of the file layer: writes cut short by a file-size limit or a
// full filesystem, files shrunk or written by another process during the
// mount, a group file changed since start-up, DISKS.DAT behind links,
// owned by someone else, huge, in a directory that takes no new file, and
// the lock that keeps one program per catalogue.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bbs/file_io.h"
#include "bbs/record_file.h"
#include "catalogue/catalogue.h"
#include "catalogue/lock.h"
#include "mount/mount.h"
#include "testing/fixtures.h"
#include "tests/reliability/harness.h"
#include "testing/mount_checks.h"

namespace reliability {
namespace {

constexpr std::size_t A = bbs::AreaRecord::size;
constexpr std::size_t G = bbs::GroupRecord::size;

std::vector<bbs::GroupRecord> groups(int count) {
  std::vector<bbs::GroupRecord> recs;
  for (int i = 0; i < count; ++i)
    recs.push_back(make_group("Group " + std::to_string(i + 1), static_cast<std::uint16_t>(10 + i), {1, 2, 3, 4},
                              {5, 6, 7, 8}, static_cast<std::uint8_t>(0x31 * i)));
  return recs;
}

// `count` areas, every `every`-th in group 2, the others in group 1.
std::vector<bbs::AreaRecord> areas(int count, int every) {
  std::vector<bbs::AreaRecord> recs;
  for (int k = 0; k < count; ++k) {
    AreaShape shape{"Area " + std::to_string(k + 1), static_cast<std::uint16_t>(k % every == 0 ? 2 : 1)};
    shape.seed = static_cast<std::uint8_t>(k * 7);
    recs.push_back(make_area(shape));
  }
  return recs;
}

// A mount of group `mounted` + 1 (2 unless told), whose disk stores drive Q,
// device 7 and levels of its own, over the BBS files in `system_dir`
// (FGROUPS.RA: `group_count` groups, written here) with the start directory
// of `cfg`.
struct Mount {
  catalogue::Catalogue cat;
  std::size_t index;
  explicit Mount(const Config& cfg, const std::string& system_dir = "", int group_count = 2, std::size_t mounted = 1)
      : index(mounted) {
    cat.system_dir = system_dir.empty() ? cfg.cat.system_dir : system_dir;
    cat.start_dir = cfg.cat.start_dir;
    write_bytes(groups_path(), concat(groups(group_count)));
    RecordingReporter r;
    catalogue::reported(catalogue::load_groups(cat), r);
    catalogue::reported(catalogue::load_disks(cat), r);
    EXPECT_TRUE(r.messages.empty());
    cat.entries.at(index).group.disk_tag = 1;
    DiskRecord& d = cat.entries.at(index).disk;
    d.set_drive_byte('Q');
    d.set_device(7);
    d.set_change_flags(catalogue::choice_yes);
    std::uint16_t level = 900;
    for (const catalogue::Slot slot : catalogue::all_slots) d.set_security(slot, level++);
  }
  std::string groups_path() const { return cat.system_dir + "/FGROUPS.RA"; }
  std::string areas_path() const { return cat.system_dir + "/FILES.RA"; }
  bbs::Status run(std::size_t piece = bbs::update_piece_records) {
    return mount::apply_mount(cat, index, nullptr, piece);
  }
  // FILES.RA bytes with the mount's change made to every record of the group.
  std::vector<std::uint8_t> applied(std::vector<std::uint8_t> bytes) const {
    const catalogue::DiskRecord& disk = cat.entries.at(index).disk;
    for (std::size_t off = 0; off + A <= bytes.size(); off += A) {
      bbs::AreaRecord rec(std::span<const std::uint8_t>(bytes.data() + off, A));
      if (!bbs::area_belongs_to(rec, static_cast<std::uint16_t>(index + 1))) continue;
      mount::rewrite_area(rec, disk, mount::Direction::mount);
      std::copy(rec.bytes().begin(), rec.bytes().end(), bytes.begin() + static_cast<long>(off));
    }
    return bytes;
  }
};

void limit_file_size(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit r{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &r);
}

// A mount whose write meets the file-size limit inside a record: the
// write cut short is continued, fails at the limit, and the operation puts
// back every record it wrote, all three files as before. The limit lies
// above the journal and DISKS.DAT, which are written first.
TEST(ShortWrites, AFileSizeLimitInsideARecordLeavesAllAsBefore) {
  struct Case {
    const char* what;
    int group_count;
    std::size_t index;  // of the group mounted
    std::size_t limit;  // bytes
    bool groups_file;   // the file the limit cuts
  };
  // Group 80 has no areas, so its mount writes little before its record,
  // which starts at byte 79 * 153.
  for (const Case& c : {Case{"group record 80 cut after 40 bytes", 100, 79, 79 * G + 40, true},
                        Case{"group record 80 cut after 120 bytes", 100, 79, 79 * G + 120, true},
                        Case{"area record 101 (group 2) cut", 2, 1, 100 * A + 50, false}}) {
    SCOPED_TRACE(c.what);
    Config cfg;
    const auto all = concat(areas(200, 20));
    write_bytes(cfg.areas_path(), all);
    Mount mount(cfg, "", c.group_count, c.index);
    const auto groups_before = file_bytes(cfg.groups_path());
    const Tree start_before = cfg.start_tree();
    const std::string said = run_in_child(
        [&] {
          bbs::Status s = mount.run();
          return s.failed() ? s->message() : std::string("written");
        },
        5000, [&] { limit_file_size(c.limit); });
    ++figures().fault_cases;
    EXPECT_EQ(said, "Unable to write " + (c.groups_file ? cfg.groups_path() : cfg.areas_path()) + ": " +
                        bbs::describe_errno(EFBIG));
    EXPECT_TRUE(same_bytes(all, file_bytes(cfg.areas_path())));
    EXPECT_TRUE(same_bytes(groups_before, file_bytes(cfg.groups_path())));
    EXPECT_TRUE(same_tree(start_before, without_journal(cfg.start_tree())));
  }
}

// Through the seam: each write of a mount in turn (the journal, DISKS.DAT,
// the group record, each of the eight runs of areas, the journal marked
// done) stops after half its bytes and fails. The half-written range gets
// its old bytes back, and the operation all that it wrote before.
TEST(ShortWrites, EveryHalfWrittenWriteOfAMountLeavesAllAsBefore) {
  for (const std::size_t piece : {bbs::update_piece_records, std::size_t{3}}) {
    SCOPED_TRACE("FILES.RA in pieces of " + std::to_string(piece) + " records");
    long j = 1;
    for (;; ++j) {
      SCOPED_TRACE("write " + std::to_string(j));
      Config cfg;
      const auto all = concat(areas(30, 4));
      write_bytes(cfg.areas_path(), all);
      Mount mount(cfg);
      const auto groups_before = file_bytes(cfg.groups_path());
      const Tree start_before = cfg.start_tree();
      bbs::FaultPlan plan;
      plan.only = bbs::FileOp::write;
      plan.fail_at = j;
      plan.error = ENOSPC;
      plan.partial = true;
      bbs::arm_faults(plan);
      const bbs::Status s = mount.run(piece);
      const long writes = bbs::counted_operations();
      bbs::disarm_faults();
      if (writes < j) {  // every write had its turn
        ASSERT_FALSE(s.failed()) << s->message();
        EXPECT_TRUE(same_bytes(mount.applied(all), file_bytes(cfg.areas_path())));
        break;
      }
      ++figures().fault_cases;
      ASSERT_TRUE(s.failed());
      EXPECT_EQ(s->message().rfind("Unable to write ", 0), 0u) << s->message();
      EXPECT_TRUE(same_bytes(all, file_bytes(cfg.areas_path())));
      EXPECT_TRUE(same_bytes(groups_before, file_bytes(cfg.groups_path())));
      EXPECT_TRUE(same_tree(start_before, without_journal(cfg.start_tree())));
    }
    EXPECT_EQ(j, 13);  // 12 writes: journal, DISKS.DAT, group record, 8 runs, journal done
  }
}

// The temporary file of a save hits the limit: reported, no temporary left,
// the old DISKS.DAT kept.
TEST(ShortWrites, AFileSizeLimitFailsTheSaveWithoutATemporaryLeft) {
  Config cfg;
  write_bytes(cfg.groups_path(), concat(groups(5)));
  write_bytes(cfg.disks_path(), concat<DiskRecord>({DiskRecord::new_entry(1, groups(5)[0])}));
  cfg.load();
  for (auto& e : cfg.cat.entries) e.group.disk_tag = 1;
  const Tree start_before = cfg.start_tree();
  const std::string said = run_in_child(
      [&] {
        RecordingReporter r;
        const bool ok = catalogue::reported(catalogue::save_disks(cfg.cat), r);
        return ok ? std::string("saved") : r.messages.at(0);
      },
      5000, [] { limit_file_size(300); });
  ++figures().fault_cases;
  EXPECT_EQ(said, "Unable to write " + cfg.disks_path() + ": " + bbs::describe_errno(EFBIG));
  EXPECT_TRUE(same_tree(start_before, cfg.start_tree()));

  // Hard-linked, so rewritten in place: the limit cuts the grown file, and
  // the old bytes and length come back under both names.
  testing_support::TempDir elsewhere;
  ASSERT_EQ(::link(cfg.disks_path().c_str(), elsewhere.file("alias").c_str()), 0);
  const auto old_bytes = file_bytes(cfg.disks_path());
  const std::string in_place = run_in_child(
      [&] {
        RecordingReporter r;
        return catalogue::reported(catalogue::save_disks(cfg.cat), r) ? std::string("saved") : r.messages.at(0);
      },
      5000, [] { limit_file_size(150); });
  ++figures().fault_cases;
  EXPECT_EQ(in_place, "Unable to write " + cfg.disks_path() + ": " + bbs::describe_errno(EFBIG));
  EXPECT_TRUE(same_bytes(old_bytes, file_bytes(cfg.disks_path())));
  EXPECT_TRUE(same_bytes(old_bytes, file_bytes(elsewhere.file("alias"))));
}

// A small tmpfs, full: a record that spans into a hole of a sparse
// FILES.RA gets half its bytes written, then no page for the rest. That
// write's range gets its old bytes back and the mount puts back every run
// written before it: with every other area in the group, the 24 records
// before it; with every area in the group, the run is the whole file.
TEST(ShortWrites, AFullFilesystemUnderASparseFileLeavesAllAsBefore) {
  struct Case {
    const char* what;
    int every;  // 1 in `every` areas is in the group
  };
  for (const Case& c : {Case{"every other area in the group", 2}, Case{"every area in the group", 1}}) {
    SCOPED_TRACE(c.what);
    SmallTmpfs mnt(64);
    if (mnt.error() != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mnt.error());
    const std::string path = mnt.file("FILES.RA");
    // Record 49 (index 48, in the group either way) lies at 8064..8232: its
    // group field in page 1, written; its end in page 2, a hole.
    auto recs = areas(60, c.every);
    auto bytes = concat(recs);
    const std::size_t page = 4096, written = 2 * page;
    write_bytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + written));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size())), 0);
    std::vector<std::uint8_t> before(bytes.begin(), bytes.begin() + written);
    before.resize(bytes.size(), 0);
    ASSERT_TRUE(same_bytes(before, file_bytes(path)));
    Config cfg;  // the start directory, off the tmpfs
    Mount mount(cfg, std::filesystem::path(path).parent_path().string());
    const auto groups_before = file_bytes(mount.groups_path());
    const Tree start_before = cfg.start_tree();
    // The filesystem fills up once the journal is in place beside the BBS
    // files, at the first write to FILES.RA.
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    bool filled = false;
    bbs::set_change_hook([&](const bbs::FileChange& ch) {
      struct stat at;
      if (filled || ch.op != bbs::FileOp::write || ::fstat(ch.fd, &at) != 0 || at.st_ino != st.st_ino) return;
      filled = true;
      const int fd = ::open(mnt.file("filler").c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      std::vector<char> block(4096, 'x');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      ::close(fd);
    });
    bbs::Status s = mount.run();
    bbs::set_change_hook({});
    ASSERT_TRUE(filled);
    ++figures().fault_cases;
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s->message(), "Unable to write " + path + ": " + bbs::describe_errno(ENOSPC));
    EXPECT_TRUE(same_bytes(before, file_bytes(path)));
    EXPECT_TRUE(same_bytes(groups_before, file_bytes(mount.groups_path())));
    EXPECT_TRUE(same_tree(start_before, without_journal(cfg.start_tree())));
  }
}

// Another process truncates FILES.RA during a mount that reads it in
// pieces of 16 records: while the plan reads it, when the journal is
// written, or just before the areas are written. The mount fails, says so,
// and no write makes the file longer again: it keeps its new length, its
// bytes as they were, and the other files are as before.
TEST(OtherWriters, AFileShrunkDuringAMountIsNeverExtended) {
  constexpr std::size_t piece = 16;
  const auto all = concat(areas(200, 4));
  enum class When { plan_read, journal, group_write };
  struct Case {
    const char* what;
    When when;
    std::size_t cut_to;  // records
  };
  for (const Case& c : {Case{"cut inside the last piece the plan read", When::plan_read, 40},
                        Case{"emptied at the journal", When::journal, 0},
                        Case{"cut to two pieces at the journal", When::journal, 2 * piece},
                        Case{"cut just before the areas are written", When::group_write, 101}}) {
    SCOPED_TRACE(c.what);
    Config cfg;
    write_bytes(cfg.areas_path(), all);
    Mount mount(cfg);
    const auto groups_before = file_bytes(cfg.groups_path());
    const Tree start_before = cfg.start_tree();
    struct stat st;
    ASSERT_EQ(::stat(cfg.groups_path().c_str(), &st), 0);
    const ino_t groups_inode = st.st_ino;
    bool done = false;
    auto cut = [&] {
      done = true;
      // Another process does the cut.
      const std::string said = run_in_child([&] {
        return ::truncate(cfg.areas_path().c_str(), static_cast<off_t>(c.cut_to * A)) == 0 ? "cut" : "failed";
      });
      EXPECT_EQ(said, "cut");
    };
    int reads = 0;
    // The plan reads FGROUPS.RA's record, then FILES.RA piece by piece.
    bbs::set_operation_hook([&](bbs::FileOp op) {
      if (!done && c.when == When::plan_read && op == bbs::FileOp::read && ++reads == 4) cut();
    });
    bbs::set_change_hook([&](const bbs::FileChange& ch) {
      if (done) return;
      struct stat at;
      if (c.when == When::journal && ch.op == bbs::FileOp::open) cut();
      if (c.when == When::group_write && ch.op == bbs::FileOp::write && ::fstat(ch.fd, &at) == 0 &&
          at.st_ino == groups_inode)
        cut();
    });
    const bbs::Status s = mount.run(piece);
    bbs::set_operation_hook({});
    bbs::set_change_hook({});
    ++figures().fault_cases;
    ASSERT_TRUE(done);
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s->message(), cfg.areas_path() + " shrank while it was being updated");
    EXPECT_TRUE(same_bytes(std::vector<std::uint8_t>(all.begin(), all.begin() + static_cast<long>(c.cut_to * A)),
                           file_bytes(cfg.areas_path())));
    EXPECT_TRUE(same_bytes(groups_before, file_bytes(cfg.groups_path())));
    EXPECT_TRUE(same_tree(start_before, without_journal(cfg.start_tree())));
  }
}

// A second process writes into FILES.RA throughout a mount read in small
// pieces: at every file operation, from the plan's first read to the
// journal marked done, it changes bytes nobody else interprets in records
// of other groups, behind the plan's reads and ahead of them. None of its
// changes is undone: the mount writes only the group's own records.
TEST(OtherWriters, ChangesToOtherGroupsRecordsSurviveAMount) {
  Config cfg;
  constexpr int count = 400;
  const auto all = concat(areas(count, 2));  // even records in group 2, odd ones in group 1
  write_bytes(cfg.areas_path(), all);
  Mount mount(cfg);
  // Offset 36..45 is not interpreted: nobody's bytes but the other tool's.
  constexpr std::size_t foreign = 36;
  int operations = 0;
  std::map<std::size_t, std::uint8_t> last;  // record, value
  bbs::set_operation_hook([&](bbs::FileOp) {
    const int turn = operations++;
    const auto value = static_cast<std::uint8_t>(0x40 + turn);
    std::vector<std::size_t> records;
    for (std::size_t k = 1 + 2 * static_cast<std::size_t>(turn % 7); k < count; k += 14) records.push_back(k);
    const std::string done = run_in_child([&] {
      const int fd = ::open(cfg.areas_path().c_str(), O_WRONLY);
      if (fd < 0) return std::string("no open");
      for (const std::size_t k : records) {
        const std::uint8_t bytes[3] = {value, value, value};
        if (::pwrite(fd, bytes, 3, static_cast<off_t>(k * A + foreign)) != 3) return std::string("no write");
      }
      ::close(fd);
      return std::string("written");
    });
    EXPECT_EQ(done, "written");
    for (const std::size_t k : records) last[k] = value;
  });
  bbs::Status s = mount.run(16);
  bbs::set_operation_hook({});
  ASSERT_FALSE(s.failed()) << s->message();
  EXPECT_GE(operations, 30);
  const auto now = file_bytes(cfg.areas_path());
  std::vector<std::uint8_t> expected = all;
  for (auto [k, v] : last)
    for (std::size_t i = 0; i < 3; ++i) expected[k * A + foreign + i] = v;
  figures().files_compared += 1;
  // Every change of the other process there, and the mount's own work done
  // on every record of group 2.
  EXPECT_TRUE(same_bytes(mount.applied(expected), now));
}

// Another tool inserted or deleted a group record since start-up: record n
// now holds another group, and a mount writes nothing.
TEST(OtherWriters, AGroupFileChangedSinceStartUpIsNotWritten) {
  struct Case {
    const char* what;
    std::function<std::vector<bbs::GroupRecord>(std::vector<bbs::GroupRecord>)> change;
  };
  const Case cases[] = {
      {"a record inserted in front",
       [](auto g) {
         g.insert(g.begin(), make_group("Newcomer"));
         return g;
       }},
      {"the first record deleted",
       [](auto g) {
         g.erase(g.begin());
         return g;
       }},
      {"the group renamed",
       [](auto g) {
         g[2] = make_group("Renamed");
         return g;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config cfg;
    write_bytes(cfg.groups_path(), concat(groups(5)));
    write_bytes(cfg.areas_path(), concat(areas(9, 3)));
    write_bytes(cfg.disks_path(), concat<DiskRecord>({DiskRecord::new_entry(3, groups(5)[2])}));
    cfg.load();
    // A first mount, then the other tool, then a second mount.
    RecordingReporter failures;
    ASSERT_TRUE(catalogue::reported(mount::apply_mount(cfg.cat, 2), failures));
    ASSERT_TRUE(catalogue::reported(mount::apply_dismount(cfg.cat, 2), failures)) << failures.messages.at(0);
    auto now = groups(5);
    for (std::size_t i = 0; i < now.size(); ++i)
      now[i] = bbs::GroupRecord(std::span<const std::uint8_t>(file_bytes(cfg.groups_path()).data() + i * G, G));
    write_bytes(cfg.groups_path(), concat(c.change(now)));
    const Tree bbs_before = cfg.bbs_tree();
    EXPECT_FALSE(catalogue::reported(mount::apply_mount(cfg.cat, 2), failures));
    ++figures().fault_cases;
    ASSERT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(failures.messages[0], "FGROUPS.RA changed since start-up: record 3 of " + cfg.groups_path() +
                                        " holds another group");
    EXPECT_EQ(failures.failures[0].notes, std::vector<std::string>{mount::nothing_changed});
    EXPECT_TRUE(same_tree(bbs_before, cfg.bbs_tree()));
  }
}

TEST(DisksFile, ASymlinkIsFollowedAndKeptAndHardLinksKeepSeeingTheFile) {
  Config cfg;
  write_bytes(cfg.groups_path(), concat(groups(3)));
  testing_support::TempDir elsewhere;
  const std::string real = elsewhere.file("catalogue.dat");
  write_bytes(real, concat<DiskRecord>({DiskRecord::new_entry(2, groups(3)[1])}));
  ASSERT_EQ(::symlink(real.c_str(), cfg.disks_path().c_str()), 0);
  cfg.load();
  ASSERT_EQ(cfg.cat.entries[1].group.disk_tag, 1);
  cfg.cat.entries[0].group.disk_tag = 1;
  ASSERT_TRUE(catalogue::reported(catalogue::save_disks(cfg.cat), cfg.reporter));
  struct stat st;
  ASSERT_EQ(::lstat(cfg.disks_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_EQ(file_bytes(real).size(), 2 * DiskRecord::size);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1) << "a temporary left";

  // A relative link through a second link.
  std::filesystem::remove(cfg.disks_path());
  ASSERT_EQ(::symlink("hop", cfg.disks_path().c_str()), 0);
  ASSERT_EQ(::symlink((std::string("..") + real.substr(real.rfind('/', real.rfind('/') - 1))).c_str(),
                      cfg.start.file("hop").c_str()),
            0);
  cfg.cat.entries[2].group.disk_tag = 1;
  ASSERT_TRUE(catalogue::reported(catalogue::save_disks(cfg.cat), cfg.reporter)) << cfg.reporter.messages.back();
  EXPECT_EQ(file_bytes(real).size(), 3 * DiskRecord::size);
  ASSERT_EQ(::lstat(cfg.start.file("hop").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Hard links: one file under two names, before and after.
  std::filesystem::remove(cfg.disks_path());
  write_bytes(cfg.disks_path(), {});
  ASSERT_EQ(::link(cfg.disks_path().c_str(), elsewhere.file("alias").c_str()), 0);
  ASSERT_TRUE(catalogue::reported(catalogue::save_disks(cfg.cat), cfg.reporter));
  EXPECT_EQ(file_bytes(elsewhere.file("alias")).size(), 3 * DiskRecord::size);
  cfg.cat.entries[2].group.disk_tag = 0;
  ASSERT_TRUE(catalogue::reported(catalogue::save_disks(cfg.cat), cfg.reporter));
  EXPECT_EQ(file_bytes(elsewhere.file("alias")), file_bytes(cfg.disks_path()));
  EXPECT_EQ(file_bytes(cfg.disks_path()).size(), 2 * DiskRecord::size);
  EXPECT_TRUE(cfg.reporter.messages.empty());
}

// Runs `work` as nobody; nullopt when privileges cannot be dropped.
std::optional<std::string> as_nobody(const std::function<std::string()>& work) {
  const std::string out = run_in_child([&]() -> std::string {
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const uid_t uid = nobody ? nobody->pw_uid : 65534;
      const gid_t gid = nobody ? nobody->pw_gid : 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return "\x01";
    }
    return work();
  });
  if (out == "\x01") return std::nullopt;
  return out;
}

TEST(DisksFile, ASaveKeepsOwnerGroupAndModeAndRewritesInPlaceWhenTheDirectoryTakesNoFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  Config cfg;
  write_bytes(cfg.groups_path(), concat(groups(3)));
  write_bytes(cfg.disks_path(), concat<DiskRecord>({DiskRecord::new_entry(2, groups(3)[1])}));
  ASSERT_EQ(::chown(cfg.disks_path().c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(cfg.disks_path().c_str(), 0640), 0);
  cfg.load();
  cfg.cat.entries[0].group.disk_tag = 1;
  ASSERT_TRUE(catalogue::reported(catalogue::save_disks(cfg.cat), cfg.reporter));
  struct stat st;
  ASSERT_EQ(::stat(cfg.disks_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(2 * DiskRecord::size));

  // A start directory nobody may add to, a DISKS.DAT nobody may write: the
  // file is rewritten in place, keeping its inode, owner and mode.
  ASSERT_EQ(::chmod(cfg.start.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(cfg.disks_path().c_str(), 0666), 0);
  const ino_t inode = st.st_ino;
  cfg.cat.entries[2].group.disk_tag = 1;
  auto said = as_nobody([&] {
    RecordingReporter r;
    return catalogue::reported(catalogue::save_disks(cfg.cat), r) ? std::string("saved") : r.messages.at(0);
  });
  if (!said) GTEST_SKIP() << "cannot run as nobody here";
  EXPECT_EQ(*said, "saved");
  ASSERT_EQ(::stat(cfg.disks_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(3 * DiskRecord::size));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cfg.start.path()), {}), 1);
}

// A 3 GB sparse DISKS.DAT loads in a moment and in little memory: no more
// than the loading's bound is read.
TEST(DisksFile, AHugeCatalogueReadsOnlyTheRecordsThatCanMatter) {
  Config cfg;
  write_bytes(cfg.groups_path(), concat(groups(4)));
  write_bytes(cfg.disks_path(), concat<DiskRecord>({DiskRecord::new_entry(4, groups(4)[3]),
                                                    DiskRecord::new_entry(2, groups(4)[1])}));
  ASSERT_EQ(::truncate(cfg.disks_path().c_str(), 3LL << 30), 0);
  const std::string said = run_in_child(
      [&] {
        const auto start = std::chrono::steady_clock::now();
        cfg.load();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::string tags;
        for (const auto& e : cfg.cat.entries) tags += std::to_string(e.group.disk_tag);
        rusage use{};
        ::getrusage(RUSAGE_SELF, &use);
        const bool small = use.ru_maxrss < 256 * 1024;  // KiB
        return tags + " " + std::to_string(cfg.reporter.messages.size()) + (ms.count() < 2000 ? " quick" : " slow") +
               (small ? " small" : " big");
      },
      20000, [] {
#ifndef __SANITIZE_ADDRESS__
        // Address space far below the file's size (the sanitizer needs more).
        const rlimit r{1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_AS, &r);
#endif
      });
  EXPECT_EQ(said, "0101 0 quick small");
}

TEST(CatalogueLock, OneHolderAtATimeWithItsProcessNamed) {
  testing_support::TempDir dir;
  catalogue::CatalogueLock first, second;
  ASSERT_EQ(first.take(dir.path()), catalogue::CatalogueLock::Outcome::taken);
  EXPECT_GE(first.dir_fd(), 0);
  // From another process: busy, named, at once.
  const std::string other = run_in_child([&] {
    catalogue::CatalogueLock l;
    const auto start = std::chrono::steady_clock::now();
    const auto got = l.take(dir.path());
    const bool quick = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500);
    return (got == catalogue::CatalogueLock::Outcome::busy ? std::string("busy ") : std::string("not busy ")) +
           l.message() + (quick ? " quick" : " slow");
  });
  EXPECT_EQ(other, "busy DISKS.DAT is in use by another varnel (process " + std::to_string(::getpid()) + ") quick");
  // In this process through a second opening: busy too.
  EXPECT_EQ(second.take(dir.path()), catalogue::CatalogueLock::Outcome::busy);
  EXPECT_EQ(second.holder(), ::getpid());

  // A waiter gets it once the holder lets go within the wait.
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    catalogue::CatalogueLock l;
    first.release();
    // The parent's copy of the descriptor was closed above; this child holds
    // it now through its own opening.
    if (l.take(dir.path(), std::chrono::milliseconds(2000)) != catalogue::CatalogueLock::Outcome::taken) ::_exit(2);
    ::usleep(300 * 1000);
    ::_exit(0);
  }
  first.release();
  ::usleep(100 * 1000);
  catalogue::CatalogueLock waiter;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waiter.take(dir.path(), std::chrono::milliseconds(3000)), catalogue::CatalogueLock::Outcome::taken);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The BBS lock on the same directory: this process holds it already
  // through the catalogue lock; another process finds it busy, named.
  catalogue::BbsLock bbs_lock;
  EXPECT_EQ(bbs_lock.take(dir.path()), catalogue::BbsLock::Outcome::taken);
  EXPECT_EQ(run_in_child([&] {
              catalogue::BbsLock l;
              return l.take(dir.path()) == catalogue::BbsLock::Outcome::busy ? l.failure().message() : std::string("not busy");
            }),
            "FGROUPS.RA and FILES.RA are in use by another varnel (process " + std::to_string(::getpid()) + ")");
  catalogue::BbsLock no_bbs;
  EXPECT_EQ(no_bbs.take(dir.file("nowhere")), catalogue::BbsLock::Outcome::failed);
  EXPECT_TRUE(no_bbs.dir_missing());

  catalogue::CatalogueLock missing;
  EXPECT_EQ(missing.take(dir.file("nowhere")), catalogue::CatalogueLock::Outcome::failed);
  EXPECT_EQ(missing.message(), "Unable to lock " + dir.file("nowhere") + ": " + bbs::describe_errno(ENOENT));
}

// The holder lets go between the refused attempt and the look for it in
// /proc/locks: no holder is found, and the lock is tried again and taken
// rather than refused with "(process unknown)". The holder is a second
// opening in this process, which flock refuses as it would another's.
TEST(CatalogueLock, AHolderGoneBeforeItIsNamedMeansTryAgain) {
  testing_support::TempDir dir;
  for (const bool bbs_lock : {false, true}) {
    SCOPED_TRACE(bbs_lock ? "the BBS lock" : "the catalogue lock");
    catalogue::CatalogueLock holder;
    ASSERT_EQ(holder.take(dir.path()), catalogue::CatalogueLock::Outcome::taken);
    int refusals = 0;
    catalogue::set_refusal_hook([&] {
      if (++refusals == 1) holder.release();
    });
    std::string got;
    if (bbs_lock) {
      catalogue::BbsLock l;
      got = l.take(dir.path()) == catalogue::BbsLock::Outcome::taken ? "taken" : l.failure().message();
    } else {
      catalogue::CatalogueLock l;
      got = l.take(dir.path()) == catalogue::CatalogueLock::Outcome::taken ? "taken" : l.message();
    }
    catalogue::set_refusal_hook({});
    EXPECT_EQ(got + " after " + std::to_string(refusals) + " refusal", "taken after 1 refusal");
  }
}

}  // namespace
}  // namespace reliability
