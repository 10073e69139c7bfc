// SPDX-License-Identifier: MIT
// The journal's bytes, and undo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bbs/file_io.h"
#include "mount/journal.h"
#include "mount/mount.h"
#include "mount/testing/loaded_small_bbs.h"

#ifndef MOUNT_TEST_GOLDEN
#error "MOUNT_TEST_GOLDEN must name the folder of the golden journal"
#endif

namespace mount::test {
namespace {

struct Files {
  Bytes disks, groups, areas;
  bool operator==(const Files&) const = default;
};
Files files_of(const Bench& b) { return {b.disk_file(), b.group_file(), b.area_file()}; }

bool run_op(Bench& b, bool mounting) {
  return !(mounting ? apply_mount(b.cat, 1) : apply_dismount(b.cat, 1)).failed();
}

Plan small_plan() {
  Plan p;
  p.operation = Operation::dismount;
  p.group_number = 513;
  p.group_name = "General Files";
  p.drive = 'E';
  p.device = 3;
  p.groups_size = 600 * 153;
  p.areas_size = 70001ull * 168;
  p.catalogue_dir = "/srv/varnel";
  p.disks_name = "DISKS.DAT";
  p.disks_existed = false;
  p.disks_will = Bytes(105, 9);
  p.group_was.fill(1);
  p.group_will.fill(2);
  p.areas.add(7, Bytes(168, 3), Bytes(168, 4));
  p.areas.add(70000, Bytes(168, 5), Bytes(168, 6));
  p.areas_of_group = 3;
  return p;
}

std::string hex(const Bytes& b) {
  std::ostringstream o;
  for (std::size_t i = 0; i < b.size(); ++i) {
    static const char* digits = "0123456789abcdef";
    o << digits[b[i] >> 4] << digits[b[i] & 15] << ((i % 32 == 31) ? "\n" : "");
  }
  return o.str();
}

// The bytes of a journal are a format that outlives one build: pinned in a
// file, so that a change made to the writer and the reader alike still
// shows.
TEST(Journal, BytesAreThoseOfTheFormat) {
  const std::string path = std::string(MOUNT_TEST_GOLDEN) + "/dismount.journal.hex";
  const std::string now = hex(encode_journal(small_plan()));
  if (std::getenv("UPDATE_GOLDEN")) std::ofstream(path) << now;
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(now, want.str());
}

TEST(Journal, EncodesEveryFieldAndRefusesEveryShortenedOrChangedForm) {
  const Plan p = small_plan();
  const Bytes bytes = encode_journal(p);
  EXPECT_EQ(bytes.size(), journal_size(p));
  Plan q;
  JournalState s{};
  ASSERT_TRUE(decode_journal(bytes, &q, &s));
  EXPECT_EQ(s, JournalState::pending);
  EXPECT_EQ(q.operation, p.operation);
  EXPECT_EQ(q.group_number, 513);
  EXPECT_EQ(q.group_name, p.group_name);
  EXPECT_EQ(q.drive, 'E');
  EXPECT_EQ(q.device, 3);
  EXPECT_EQ(q.groups_size, p.groups_size);
  EXPECT_EQ(q.areas_size, p.areas_size);
  EXPECT_EQ(q.catalogue_dir, p.catalogue_dir);
  EXPECT_EQ(q.disks_name, p.disks_name);
  EXPECT_EQ(q.disks_existed, false);
  EXPECT_EQ(q.disks_will_exist, true);
  EXPECT_EQ(q.disks_will, p.disks_will);
  EXPECT_EQ(q.group_was, p.group_was);
  EXPECT_EQ(q.group_will, p.group_will);
  EXPECT_EQ(q.areas.records, (std::vector<std::uint32_t>{7, 70000}));
  EXPECT_EQ(q.areas.was, p.areas.was);
  EXPECT_EQ(q.areas.will, p.areas.will);
  EXPECT_EQ(q.areas_of_group, 3u);
  for (std::size_t keep = 0; keep < bytes.size(); keep += 97) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_FALSE(decode_journal(cut, &q, &s)) << keep;
  }
  // Any byte changed past the state block, one bit or all eight, is told.
  for (std::size_t at = journal_head_size; at < bytes.size(); ++at)
    for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
      Bytes changed = bytes;
      changed[at] ^= flip;
      EXPECT_FALSE(decode_journal(changed, &q, &s)) << at;
    }
  // A torn state block reads as pending; the rest is still whole.
  Bytes torn = bytes;
  torn[9] = 0x77;
  ASSERT_TRUE(decode_journal(torn, &q, &s));
  EXPECT_EQ(s, JournalState::pending);
}

TEST(Undo, PutsBackTheBytesBeforeTheLastMountOrDismount) {
  for (const bool mounting : {true, false}) {
    SCOPED_TRACE(mounting ? "mount" : "dismount");
    Bench b;
    b.cat.entries[1].disk.set_drive_byte('Q');
    b.cat.entries[1].disk.set_device(77);
    const Files before = files_of(b);
    ASSERT_TRUE(run_op(b, mounting));
    const Files after = files_of(b);
    ASSERT_NE(after, before);

    const UndoResult dry = undo_last(b.cat, true);
    EXPECT_EQ(dry.kind, UndoResult::Kind::would_do) << dry.message;
    EXPECT_EQ(files_of(b), after);
    // The dry run's writes are the undo's: the operation's own, back.
    EXPECT_EQ(Bytes(dry.writes.group_was.begin(), dry.writes.group_was.end()),
              Bytes(after.groups.begin() + 2 * 153, after.groups.begin() + 3 * 153));
    EXPECT_EQ(Bytes(dry.writes.group_will.begin(), dry.writes.group_will.end()),
              Bytes(before.groups.begin() + 2 * 153, before.groups.begin() + 3 * 153));

    const UndoResult u = undo_last(b.cat, false);
    EXPECT_EQ(u.kind, UndoResult::Kind::done) << u.message;
    EXPECT_EQ(files_of(b), before);
    EXPECT_NE(u.message.find(mounting ? "undid the mount of ABCDEFGHIJKLMNOPQRSTUVWXY (Q:, device 77)"
                                      : "undid the dismount of ABCDEFGHIJKLMNOPQRSTUVWXY"),
              std::string::npos)
        << u.message;
    // An undo is not undone again.
    const UndoResult again = undo_last(b.cat, false);
    EXPECT_EQ(again.kind, UndoResult::Kind::nothing) << again.message;
    EXPECT_EQ(files_of(b), before);
  }
}

TEST(Undo, RefusedWhenARecordChangedSinceAndChangesNothing) {
  struct Case { const char* what; std::function<void(Bench&)> change; std::string named; };
  const std::vector<Case> cases = {
      {"an area of the group", [](Bench& b) {
         Bytes a = b.area_file();
         a[168 + 10] ^= 1;  // area 2, of group 3
         write_bytes(b.area_path(), a);
       }, "FILES.RA record 2"},
      {"the group record", [](Bench& b) {
         Bytes g = b.group_file();
         g[2 * 153 + 60] ^= 1;
         write_bytes(b.group_path(), g);
       }, "FGROUPS.RA record 3"},
      {"DISKS.DAT", [](Bench& b) {
         Bytes d = b.disk_file();
         d.pop_back();
         write_bytes(b.disks_path(), d);
       }, "DISKS.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    ASSERT_TRUE(run_op(b, true));
    c.change(b);
    const Files changed = files_of(b);
    for (const bool dry : {true, false}) {
      const UndoResult u = undo_last(b.cat, dry);
      EXPECT_EQ(u.kind, UndoResult::Kind::refused);
      EXPECT_EQ(u.message.rfind(c.named + " was changed since the mount of", 0), 0u) << u.message;
      EXPECT_EQ(files_of(b), changed);
    }
  }
}

// Records are what ties an operation to its files: a FILES.RA grown by an
// area, or copied over itself (a new inode), is still undone.
TEST(Undo, FollowsTheRecordsNotTheFileItself) {
  for (const bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "copied over itself" : "an area appended");
    Bench b;
    const Files before = files_of(b);
    ASSERT_TRUE(run_op(b, true));
    Bytes a = b.area_file();
    if (copied) {
      write_bytes(b.area_path() + ".copy", a);
      std::filesystem::rename(b.area_path() + ".copy", b.area_path());
    } else {
      a.resize(a.size() + 168, 0x41);
      write_bytes(b.area_path(), a);
    }
    const UndoResult u = undo_last(b.cat, false);
    ASSERT_EQ(u.kind, UndoResult::Kind::done) << u.message;
    Files expected = before;
    if (!copied) expected.areas.resize(expected.areas.size() + 168, 0x41);
    EXPECT_EQ(files_of(b), expected);
  }
}

// A failed operation keeps the one done before it undoable.
TEST(Undo, TheLastDoneOperationSurvivesAFailedOne) {
  Bench b;
  const Files before = files_of(b);
  ASSERT_TRUE(run_op(b, true));
  const Files mounted = files_of(b);
  // The dismount's write of the group record fails: it is put back.
  bbs::FaultPlan plan;
  plan.only = bbs::FileOp::write;
  plan.fail_at = 3;  // the journal, DISKS.DAT, then record n
  plan.error = ENOSPC;
  bbs::arm_faults(plan);
  const bool dismounted = run_op(b, false);
  bbs::disarm_faults();
  ASSERT_FALSE(dismounted);
  ASSERT_EQ(files_of(b), mounted);
  const UndoResult u = undo_last(b.cat, false);
  EXPECT_EQ(u.kind, UndoResult::Kind::done) << u.message;
  EXPECT_NE(u.message.find("undid the mount of"), std::string::npos) << u.message;
  EXPECT_EQ(files_of(b), before);
}

// An undo that fails says the operation can still be undone, and it can.
TEST(Undo, AFailedUndoLeavesTheOperationUndoable) {
  Bench b;
  const Files before = files_of(b);
  ASSERT_TRUE(run_op(b, true));
  bbs::FaultPlan plan;
  plan.only = bbs::FileOp::write;
  plan.fail_at = 3;
  plan.error = ENOSPC;
  bbs::arm_faults(plan);
  const UndoResult failed = undo_last(b.cat, false);
  bbs::disarm_faults();
  EXPECT_EQ(failed.kind, UndoResult::Kind::failed);
  EXPECT_NE(failed.message.find("can still be undone"), std::string::npos) << failed.message;
  const UndoResult u = undo_last(b.cat, false);
  EXPECT_EQ(u.kind, UndoResult::Kind::done) << u.message;
  EXPECT_EQ(files_of(b), before);
}

TEST(Undo, NothingToUndoWithoutAJournal) {
  Bench b;
  const UndoResult u = undo_last(b.cat, false);
  EXPECT_EQ(u.kind, UndoResult::Kind::nothing);
  EXPECT_EQ(u.message, "nothing to undo: no journal beside " + b.group_path());
}

}  // namespace
}  // namespace mount::test
