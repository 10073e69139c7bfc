// SPDX-License-Identifier: MIT
// Recovery in the world around it: the journal found from any path to the
// BBS files, put back by its records alone, never applied blindly, never
// thrown away, and never written through a swapped name.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <filesystem>
#include <unistd.h>

#include "bbs/file_io.h"
#include "catalogue/lock.h"
#include "mount/journal.h"
#include "mount/mount.h"
#include "mount/testing/loaded_small_bbs.h"

namespace mount::test {
namespace {

namespace fs = std::filesystem;

struct Files {
  Bytes disks, groups, areas;
  bool operator==(const Files&) const = default;
};
Files files_of(const Bench& b) { return {b.disk_file(), b.group_file(), b.area_file()}; }
std::string journal_path(const Bench& b) { return b.files.system.file(journal_file); }

bool run_op(Bench& b, bool mounting) {
  return !(mounting ? apply_mount(b.cat, 1) : apply_dismount(b.cat, 1)).failed();
}

void set_state(Bytes& j, JournalState s) {
  const auto block = state_block(s);
  std::copy(block.begin(), block.end(), j.begin() + static_cast<std::ptrdiff_t>(journal_state_at));
}

// A mount of group 3 cut short after all its writes: the files hold the
// new bytes, the journal says pending. Returns the files before it.
Files cut_short_mount(Bench& b) {
  b.cat.entries[1].disk.set_drive_byte('E');
  b.cat.entries[1].disk.set_device(3);
  const Files before = files_of(b);
  EXPECT_TRUE(run_op(b, true));
  Bytes j = read_bytes(journal_path(b));
  set_state(j, JournalState::pending);
  write_bytes(journal_path(b), j);
  return before;
}

// The journal changed and summed again, as a planted one would be.
Bytes resealed(const Bench& b, const std::function<void(Plan&)>& change) {
  Plan p;
  JournalState s{};
  EXPECT_TRUE(decode_journal(read_bytes(journal_path(b)), &p, &s));
  change(p);
  return encode_journal(p);
}

void copy_record(Bytes& to, const Bytes& from, std::size_t record, std::size_t size) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>((record - 1) * size), size,
              to.begin() + static_cast<std::ptrdiff_t>((record - 1) * size));
}

const std::string put_back_line =
    "the mount of ABCDEFGHIJKLMNOPQRSTUVWXY (E:, device 3) was interrupted; FGROUPS.RA, FILES.RA and DISKS.DAT "
    "are as they were before it";

TEST(RecoveryHolds, PutsBackByTheRecordsWhateverBecameOfTheFiles) {
  struct Case {
    const char* what;
    std::function<void(Bench&, const Files& before, Files& expected)> then;
  };
  const std::vector<Case> cases = {
      {"as it was left", [](Bench&, const Files&, Files&) {}},
      {"an area appended to FILES.RA",
       [](Bench& b, const Files&, Files& expected) {
         Bytes a = b.area_file();
         a.resize(a.size() + 168, 0x5A);
         write_bytes(b.area_path(), a);
         expected.areas.resize(expected.areas.size() + 168, 0x5A);
       }},
      {"both BBS files copied over themselves (new inodes)",
       [](Bench& b, const Files&, Files&) {
         for (const std::string& p : {b.area_path(), b.group_path()}) {
           fs::copy_file(p, p + ".copy");
           fs::rename(p + ".copy", p);
         }
       }},
      {"some records old again, one a byte mix",
       [](Bench& b, const Files& before, Files&) {
         Bytes a = b.area_file();
         copy_record(a, before.areas, 1, 168);
         a[2 * 168 + 5] = before.areas[2 * 168 + 5];
         write_bytes(b.area_path(), a);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const Files before = cut_short_mount(b);
    Files expected = before;
    c.then(b, before, expected);
    const Recovery r = recover(b.cat);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.lines, std::vector<std::string>{put_back_line});
    EXPECT_EQ(files_of(b), expected);
    // Told until a person has seen it, then never again.
    EXPECT_EQ(journal_notes(b.cat).lines, std::vector<std::string>{put_back_line});
    EXPECT_EQ(recover(b.cat).lines, std::vector<std::string>{put_back_line});
    recovery_seen(b.cat);
    EXPECT_TRUE(recover(b.cat).lines.empty());
    EXPECT_EQ(undo_last(b.cat, false).kind, UndoResult::Kind::nothing);
  }
}

// What cannot be put back whole now stays: nothing applied, the journal as
// it was, every start saying so, every write refused; `recover` then puts
// back what it can and `--discard` keeps it aside, never over another.
TEST(PendingJournal, StaysAndRefusesEveryWriteUntilTheSysopDecides) {
  struct Case {
    const char* what;
    std::function<void(Bench&)> spoil;
    std::string says;
    // `varnel recover` puts back the rest and keeps what this says of the
    // spoilt files; null: it cannot.
    void (*keeps)(Files& expected, const Files& left);
  };
  const std::vector<Case> cases = {
      {"an area changed by another program",
       [](Bench& b) {
         Bytes a = b.area_file();
         a[3 * 168 + 20] = 'Z';  // area 4, of group 3
         write_bytes(b.area_path(), a);
       },
       "FILES.RA record 4 was changed since by another program",
       [](Files& expected, const Files& left) { copy_record(expected.areas, left.areas, 4, 168); }},
      {"DISKS.DAT changed by another program",
       [](Bench& b) {
         Bytes d = b.disk_file();
         d.back() ^= 0x5A;  // group 4's record, which the mount left as it was
         write_bytes(b.disks_path(), d);
       },
       "DISKS.DAT was changed since by another program", [](Files& expected, const Files& left) {
         expected.disks = left.disks;
       }},
      {"the journal damaged",
       [](Bench& b) {
         Bytes j = read_bytes(journal_path(b));
         j[300] ^= 0x40;
         write_bytes(journal_path(b), j);
       },
       "is damaged", nullptr},
      {"FILES.RA missing", [](Bench& b) { fs::rename(b.area_path(), b.area_path() + ".away"); },
       "Unable to open", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const Files before = cut_short_mount(b);
    c.spoil(b);
    const Bytes journal = read_bytes(journal_path(b));
    const bool areas_there = fs::exists(b.area_path());
    const Files left = areas_there ? files_of(b) : Files{};
    for (int start = 0; start < 2; ++start) {
      const Recovery r = recover(b.cat);
      EXPECT_TRUE(r.failed);
      ASSERT_EQ(r.lines.size(), 1u);
      EXPECT_NE(r.lines[0].find(c.says), std::string::npos) << r.lines[0];
      EXPECT_NE(r.lines[0].find("varnel recover"), std::string::npos) << r.lines[0];
      // The reason once, as the system words it.
      const std::string reason = ": " + bbs::describe_errno(ENOENT);
      if (!areas_there) {
        EXPECT_EQ(r.lines[0].find(reason), r.lines[0].rfind(reason)) << r.lines[0];
        EXPECT_NE(r.lines[0].find(reason), std::string::npos) << r.lines[0];
      }
      EXPECT_EQ(read_bytes(journal_path(b)), journal);
      if (areas_there) {
        EXPECT_EQ(files_of(b), left);
      }
    }
    EXPECT_TRUE(journal_notes(b.cat).failed);
    ASSERT_TRUE(pending_refusal(b.cat).has_value());
    if (areas_there) {
      const bbs::Status s = apply_dismount(b.cat, 1);
      ASSERT_TRUE(s.failed());
      EXPECT_EQ(s->kind, bbs::Failure::Kind::pending);
      EXPECT_EQ(undo_last(b.cat, false).kind, UndoResult::Kind::failed);
      EXPECT_EQ(files_of(b), left);
    }
    if (!areas_there) fs::rename(b.area_path() + ".away", b.area_path());
    if (c.keeps) {
      const RecoverResult dry = recover_pending(b.cat, true, false, true);
      EXPECT_EQ(dry.kind, RecoverResult::Kind::would_do);
      EXPECT_EQ(files_of(b), left);
      const RecoverResult done = recover_pending(b.cat, false, false, true);
      EXPECT_EQ(done.kind, RecoverResult::Kind::done) << done.lines.at(0);
      EXPECT_NE(done.lines.at(0).find(c.says), std::string::npos) << done.lines.at(0);
      Files expected = before;
      c.keeps(expected, left);
      EXPECT_EQ(files_of(b), expected);
      EXPECT_FALSE(pending_refusal(b.cat).has_value());
      continue;
    }
    if (std::string(c.what) == "FILES.RA missing") {
      // Once the file is back, the next start puts it back whole.
      EXPECT_FALSE(recover(b.cat).failed);
      EXPECT_EQ(files_of(b), before);
      continue;
    }
    EXPECT_EQ(recover_pending(b.cat, false, false, true).kind, RecoverResult::Kind::refused);
    const RecoverResult aside = recover_pending(b.cat, false, true, true);
    EXPECT_EQ(aside.kind, RecoverResult::Kind::done);
    EXPECT_EQ(read_bytes(b.files.system.file(std::string(journal_file) + ".discarded.1")), journal);
    EXPECT_FALSE(fs::exists(journal_path(b)));
    EXPECT_FALSE(pending_refusal(b.cat).has_value());
    // A second one is kept beside the first, never over it.
    write_bytes(journal_path(b), journal);
    EXPECT_EQ(recover_pending(b.cat, false, true, true).kind, RecoverResult::Kind::done);
    EXPECT_EQ(read_bytes(b.files.system.file(std::string(journal_file) + ".discarded.2")), journal);
    EXPECT_EQ(read_bytes(b.files.system.file(std::string(journal_file) + ".discarded.1")), journal);
  }
}

// Another catalogue's operation holds the BBS files: the journal stays
// pending, the start says why, and the next start puts it back.
TEST(PendingJournal, ABusyLockIsAFailureNotASilence) {
  Bench b;
  const Files before = cut_short_mount(b);
  const Files left = files_of(b);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    catalogue::BbsLock lock;
    const bool taken = lock.take(b.cat.system_dir) == catalogue::BbsLock::Outcome::taken;
    (void)!::write(ready[1], taken ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const Recovery r = recover(b.cat, true, std::chrono::milliseconds(0));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(r.failed);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find("in use by another varnel (process " + std::to_string(holder) + ")"), std::string::npos)
      << r.lines[0];
  EXPECT_EQ(files_of(b), left);
  const Recovery again = recover(b.cat);
  EXPECT_FALSE(again.failed);
  EXPECT_EQ(files_of(b), before);
}

// A journal with a valid sum is still checked against the files before a
// byte of it is applied; the first offending part is named.
TEST(PlantedJournal, IsNeverApplied) {
  struct Case {
    const char* what;
    std::function<void(Plan&)> plant;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"an area of another group",
       [](Plan& p) {
         // Area 5 is group 1's, slipped in among group 3's in its place.
         const bbs::AreaRecord five = testing_support::SmallBbs::areas()[4];
         bbs::AreaRecord changed = five;
         changed.set_device(99);
         AreaChanges with;
         for (std::size_t i = 0; i < p.areas.size(); ++i) {
           if (p.areas.records[i] > 5 && (with.empty() || with.records.back() < 5))
             with.add(5, five.bytes(), changed.bytes());
           with.add(p.areas.records[i], p.areas.was_of(i), p.areas.will_of(i));
         }
         p.areas = with;
         ++p.areas_of_group;
       },
       "FILES.RA record 5 belongs to no group 3"},
      {"bytes a mount never writes",
       [](Plan& p) { p.areas.was[p.areas.was.size() - 168 + 60] ^= 1; },  // in the path
       "changes bytes a mount or dismount never writes"},
      {"group 0", [](Plan& p) { p.group_number = 0; }, "names group 0"},
      {"a group record past the end", [](Plan& p) { p.group_number = 200; }, "names group 200"},
      {"the group's name changed to another",
       [](Plan& p) { p.group_will[150] ^= 1; },
       "FGROUPS.RA record 3 changes bytes a mount or dismount never writes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    cut_short_mount(b);
    const Bytes planted = resealed(b, c.plant);
    write_bytes(journal_path(b), planted);
    const Files now = files_of(b);
    const Recovery r = recover(b.cat);
    EXPECT_TRUE(r.failed);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find(c.says), std::string::npos) << r.lines[0];
    EXPECT_EQ(files_of(b), now);
    EXPECT_EQ(read_bytes(journal_path(b)), planted);
    EXPECT_EQ(recover_pending(b.cat, false, false, true).kind, RecoverResult::Kind::refused);
    EXPECT_EQ(files_of(b), now);
  }
}

TEST(PlantedJournal, AHugeFileIsNeverRead) {
  Bench b;
  cut_short_mount(b);
  const Files now = files_of(b);
  Bytes head = read_bytes(journal_path(b));
  head.resize(journal_head_size);
  write_bytes(journal_path(b), head);
  // 3 GiB, sparse: a start that read it would take seconds and gigabytes.
  ASSERT_EQ(::truncate(journal_path(b).c_str(), 3ll << 30), 0);
  const auto t0 = std::chrono::steady_clock::now();
  const Recovery r = recover(b.cat);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_TRUE(r.failed);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find("is larger than any journal of these BBS files"), std::string::npos) << r.lines[0];
  EXPECT_EQ(files_of(b), now);
}

TEST(PlantedJournal, AnotherUsersOrInAnOpenDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the journal another owner";
  for (const bool open_dir : {false, true}) {
    SCOPED_TRACE(open_dir ? "in a directory anyone may write" : "owned by another user");
    Bench b;
    cut_short_mount(b);
    const Files now = files_of(b);
    if (open_dir) {
      fs::permissions(b.files.system.path(), fs::perms::all);
    } else {
      ASSERT_EQ(::chown(journal_path(b).c_str(), 12345, 12345), 0);
    }
    const Recovery r = recover(b.cat);
    EXPECT_TRUE(r.failed);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find(open_dir ? "anyone may write" : "belongs to user 12345"), std::string::npos)
        << r.lines[0];
    EXPECT_EQ(files_of(b), now);
    // The sticky bit makes such a directory safe again.
    if (open_dir) {
      fs::permissions(b.files.system.path(), fs::perms::all | fs::perms::sticky_bit);
      EXPECT_FALSE(recover(b.cat).failed);
    }
  }
}

// A symlink at the journal's name is never followed: not by a start, not
// by the marks of an operation whose journal's name was swapped after it
// was renamed into place.
TEST(SwappedName, NothingIsWrittenThroughASymlink) {
  Bench b;
  const std::string victim = b.start.file("victim");
  write_bytes(victim, Bytes(64, 0x11));
  // The racer: once the journal is in place (the first write to the BBS
  // files), its name becomes a link to the victim.
  bool swapped = false;
  bbs::set_change_hook([&](const bbs::FileChange& ch) {
    if (swapped || ch.op != bbs::FileOp::write || ch.fd < 0) return;
    if (!fs::exists(journal_path(b))) return;
    swapped = true;
    fs::remove(journal_path(b));
    fs::create_symlink(victim, journal_path(b));
  });
  const bool done = run_op(b, true);
  bbs::set_change_hook(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(done);
  EXPECT_EQ(read_bytes(victim), Bytes(64, 0x11));
  // A start meets the link: refused, the victim untouched.
  const Recovery r = recover(b.cat);
  EXPECT_TRUE(r.failed);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find("is a symbolic link"), std::string::npos) << r.lines[0];
  EXPECT_EQ(read_bytes(victim), Bytes(64, 0x11));
}

// Another catalogue (another start directory) over the same BBS: it sees
// the first one's pending journal, puts it back, that catalogue's own
// DISKS.DAT included, and only then does its own mount.
TEST(OtherCatalogue, PutsBackTheFirstOnesJournalBeforeItsOwnWork) {
  Bench a;
  const Files before = cut_short_mount(a);
  testing_support::TempDir other;
  write_bytes(other.file("DISKS.DAT"), a.disk_file());
  catalogue::Catalogue b;
  b.system_dir = a.cat.system_dir;
  b.start_dir = other.path();
  // While catalogue A runs, its journal is not B's to put back.
  {
    catalogue::CatalogueLock held;
    ASSERT_EQ(held.take(a.cat.start_dir), catalogue::CatalogueLock::Outcome::taken);
    const int child = ::fork();
    if (child == 0) {
      const Recovery r = recover(b);
      ::_exit(r.failed && r.lines.size() == 1 && r.lines[0].find("in use") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const Recovery r = recover(b);
  EXPECT_FALSE(r.failed) << r.lines.at(0);
  EXPECT_EQ(r.lines, std::vector<std::string>{put_back_line});
  EXPECT_EQ(files_of(a), before);
  Recorder reporter;
  catalogue::reported(catalogue::load_groups(b), reporter);
  catalogue::reported(catalogue::load_disks(b), reporter);
  b.entries[1].disk.set_drive_byte('E');
  b.entries[1].disk.set_device(3);
  ASSERT_FALSE(apply_mount(b, 1).failed());
  const Files mounted_by_b = files_of(a);
  // A's next start finds B's finished work, and leaves it; A may then work
  // on the group B's mount renamed, which is still the same group.
  EXPECT_TRUE(recover(a.cat).lines.empty());
  EXPECT_EQ(files_of(a), mounted_by_b);
  const bbs::Status s = apply_dismount(a.cat, 1);
  EXPECT_FALSE(s.failed()) << s->message();
}

// Two RA directories of links to one pair of files meet one lock and one
// journal.
TEST(TwoPaths, OnePairOfFilesHasOneLockAndOneJournal) {
  Bench b;
  testing_support::TempDir node;
  fs::create_symlink(b.group_path(), node.file("FGROUPS.RA"));
  fs::create_symlink(b.area_path(), node.file("FILES.RA"));
  catalogue::BbsLock first;
  ASSERT_EQ(first.take(b.cat.system_dir), catalogue::BbsLock::Outcome::taken);
  const int child = ::fork();
  if (child == 0) {
    catalogue::BbsLock second;
    ::_exit(second.take(node.path()) == catalogue::BbsLock::Outcome::busy ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  first.release();
  cut_short_mount(b);
  catalogue::Catalogue via_node = b.cat;
  via_node.system_dir = node.path();
  const auto refusal = pending_refusal(via_node);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->path, journal_path(b));
}

// Between the plan and the writes another program changed an area of the
// group: the write is refused with its record, the rest put back.
TEST(WrittenSince, ARecordChangedAfterThePlanIsNotOverwritten) {
  Bench b;
  const Files before = files_of(b);
  Transaction t;
  Plan plan;
  ASSERT_FALSE(t.begin(b.cat).failed());
  ASSERT_FALSE(t.plan(b.cat, 1, Direction::mount, &plan).failed());
  Bytes a = b.area_file();
  a[5 * 168 + 30] ^= 0x20;  // area 6, of group 3
  write_bytes(b.area_path(), a);
  const Outcome o = t.carry_out(plan);
  t.end();
  ASSERT_TRUE(o.status.failed());
  EXPECT_EQ(o.status->kind, bbs::Failure::Kind::written_since);
  EXPECT_EQ(o.status->record, 6u);
  Files expected = before;
  expected.areas = a;
  EXPECT_EQ(files_of(b), expected);
  EXPECT_FALSE(pending_refusal(b.cat).has_value());
}

}  // namespace
}  // namespace mount::test
