// SPDX-License-Identifier: MIT
// The journal: undo, what recovery says, and journals that are never
// applied (torn, foreign).
#include <gtest/gtest.h>

#include <filesystem>

#include "mount/journal.h"
#include "mount/mount.h"
#include "mount/testing/loaded_small_bbs.h"

namespace mount::test {
namespace {

struct Files {
  Bytes disks, groups, areas;
  bool operator==(const Files&) const = default;
};
Files files_of(const Bench& b) { return {b.disk_file(), b.group_file(), b.area_file()}; }
std::string journal_path(const Bench& b) { return b.start.file("DISKS.DAT.journal"); }

// A journal as the previous version wrote it: version 1, summed with
// FNV-1a a byte at a time over everything past the state block.
void as_version_1(Bytes& j) {
  j[16] = 1;
  j[17] = 0;
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 16; i + 8 < j.size(); ++i) {
    h ^= j[i];
    h *= 0x100000001b3ull;
  }
  for (int i = 0; i < 8; ++i) j[j.size() - 8 + i] = static_cast<std::uint8_t>(h >> (8 * i));
}

bool run_op(Bench& b, bool mounting) {
  return !(mounting ? apply_mount(b.cat, b.reporter, 1) : apply_dismount(b.cat, b.reporter, 1)).failed();
}

TEST(Undo, PutsBackTheBytesBeforeTheLastMountOrDismount) {
  for (const bool mounting : {true, false}) {
    SCOPED_TRACE(mounting ? "mount" : "dismount");
    Bench b;
    b.cat.disks[1].set_drive_byte('Q');
    b.cat.disks[1].set_device(77);
    const Files before = files_of(b);
    ASSERT_TRUE(run_op(b, mounting));
    const Files after = files_of(b);
    ASSERT_NE(after, before);

    const UndoResult dry = undo_last(b.cat, true);
    EXPECT_EQ(dry.kind, UndoResult::Kind::would_do) << dry.message;
    EXPECT_EQ(files_of(b), after);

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
      {"FILES.RA grown", [](Bench& b) {
         Bytes a = b.area_file();
         a.resize(a.size() + 168, 0);
         write_bytes(b.area_path(), a);
       }, "FILES.RA"},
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

TEST(Undo, NothingToUndoWithoutAJournal) {
  Bench b;
  const UndoResult u = undo_last(b.cat, false);
  EXPECT_EQ(u.kind, UndoResult::Kind::nothing);
  EXPECT_EQ(u.message, "nothing to undo: no journal beside " + b.disks_path());
}

// A journal left pending, as a kill in the middle leaves it: the files
// halfway, then recovery.
TEST(Recovery, PutsBackAnInterruptedOperationAndSaysSo) {
  struct Case { const char* what; bool mounting; bool other_changed; bool version_1; std::string line; };
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::string mount_line = "the mount of " + name + " (E:, device 3) was interrupted; FGROUPS.RA, FILES.RA and "
                                 "DISKS.DAT are as they were before it";
  for (const Case& c : {Case{"mount", true, false, false, mount_line},
                        Case{"dismount", false, false, false,
                             "the dismount of " + name + " was interrupted; FGROUPS.RA, FILES.RA and DISKS.DAT "
                             "are as they were before it"},
                        Case{"mount, an area changed by another program since", true, true, false,
                             mount_line + ", but FILES.RA record 4 was changed since by another program and left "
                             "as it is"},
                        // Left by the previous version of varnel: still put back.
                        Case{"mount, journal of version 1", true, false, true, mount_line}}) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.cat.disks[1].set_drive_byte('E');
    b.cat.disks[1].set_device(3);
    const Files before = files_of(b);
    ASSERT_TRUE(run_op(b, c.mounting));
    // Back to pending, as if the done mark never came.
    Bytes j = read_bytes(journal_path(b));
    j[8] = static_cast<std::uint8_t>(JournalState::pending);
    j[12] = static_cast<std::uint8_t>(~static_cast<std::uint32_t>(JournalState::pending));
    if (c.version_1) as_version_1(j);
    write_bytes(journal_path(b), j);
    Files expected = before;
    if (c.other_changed) {
      Bytes a = b.area_file();
      a[3 * 168 + 20] = 'Z';  // area 4, of group 3
      write_bytes(b.area_path(), a);
      expected.areas = before.areas;
      std::copy(a.begin() + 3 * 168, a.begin() + 4 * 168, expected.areas.begin() + 3 * 168);
    }
    const Recovery r = recover(b.cat);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(files_of(b), expected);
    // Said once: the journal is marked as put back, and there is nothing to undo.
    EXPECT_TRUE(recover(b.cat).lines.empty());
    EXPECT_EQ(undo_last(b.cat, false).kind, UndoResult::Kind::nothing);
  }
}

// A journal left pending is never overwritten by the next operation: only
// a start that puts it back lets a mount go ahead.
TEST(Recovery, AnOperationWaitsUntilAnInterruptedOneIsPutBack) {
  Bench b;
  ASSERT_TRUE(run_op(b, true));
  Bytes j = read_bytes(journal_path(b));
  j[8] = static_cast<std::uint8_t>(JournalState::pending);
  j[12] = static_cast<std::uint8_t>(~static_cast<std::uint32_t>(JournalState::pending));
  write_bytes(journal_path(b), j);
  const Files now = files_of(b);
  const bbs::Status s = apply_dismount(b.cat, b.reporter, 1);
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->path, journal_path(b));
  EXPECT_EQ(files_of(b), now);
  EXPECT_EQ(read_bytes(journal_path(b)), j);
  EXPECT_EQ(recover(b.cat).lines.size(), 1u);
  EXPECT_TRUE(run_op(b, false));
}

TEST(Recovery, ATornOrForeignJournalIsNeverApplied) {
  struct Case { const char* what; std::function<void(Bench&, Bytes&)> spoil; std::string says; };
  const std::vector<Case> cases = {
      {"cut short", [](Bench&, Bytes& j) { j.resize(j.size() - 100); }, "is damaged"},
      {"a byte changed", [](Bench&, Bytes& j) { j[200] ^= 0x40; }, "is damaged"},
      {"another FILES.RA in its place", [](Bench& b, Bytes&) {
         // The same bytes in another file, put in its place.
         write_bytes(b.area_path() + ".new", b.area_file());
         std::filesystem::rename(b.area_path() + ".new", b.area_path());
       }, "was written for other FGROUPS.RA or FILES.RA files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    ASSERT_TRUE(run_op(b, true));
    Bytes j = read_bytes(journal_path(b));
    j[8] = static_cast<std::uint8_t>(JournalState::pending);
    j[12] = static_cast<std::uint8_t>(~static_cast<std::uint32_t>(JournalState::pending));
    c.spoil(b, j);
    write_bytes(journal_path(b), j);
    const Files now = files_of(b);
    const Recovery r = recover(b.cat);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find(c.says), std::string::npos) << r.lines[0];
    EXPECT_NE(r.lines[0].find("nothing was put back"), std::string::npos) << r.lines[0];
    EXPECT_EQ(files_of(b), now);
    EXPECT_FALSE(std::filesystem::exists(journal_path(b)));
    EXPECT_TRUE(std::filesystem::exists(journal_path(b) + ".unapplied"));
  }
}

// Through a symlinked DISKS.DAT the journal lies beside the file it points
// to, where every catalogue that shares it finds it.
TEST(Journal, LiesBesideTheFileDisksDatLeadsTo) {
  Bench b;
  const std::string home = b.start.file("home");
  std::filesystem::create_directory(home);
  std::filesystem::rename(b.disks_path(), home + "/DISKS.DAT");
  std::filesystem::create_symlink("home/DISKS.DAT", b.disks_path());
  const Files before = files_of(b);
  ASSERT_TRUE(run_op(b, true));
  EXPECT_TRUE(std::filesystem::exists(home + "/DISKS.DAT.journal"));
  EXPECT_FALSE(std::filesystem::exists(journal_path(b)));
  EXPECT_TRUE(std::filesystem::is_symlink(b.disks_path()));
  EXPECT_EQ(undo_last(b.cat, false).kind, UndoResult::Kind::done);
  EXPECT_EQ(files_of(b), before);
  EXPECT_TRUE(std::filesystem::is_symlink(b.disks_path()));
}

TEST(Recovery, RemovesTheSavesLeftOverTemporaryFiles) {
  Bench b;
  // A process id that runs no more: larger than any the kernel gives.
  const std::string stale = b.start.file("DISKS.DAT.999999999.0.tmp");
  const std::string other = b.start.file("DISKS.DAT.notes.tmp");
  write_bytes(stale, {1, 2});
  write_bytes(other, {3});
  EXPECT_TRUE(recover(b.cat).lines.empty());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(Journal, EncodesEveryFieldAndRefusesEveryShortenedForm) {
  Plan p;
  p.operation = Operation::dismount;
  p.group_number = 513;
  p.group_name = "General Files";
  p.drive = 'E';
  p.device = 3;
  p.groups_id = {1, 2, 3};
  p.areas_id = {4, 5, 6};
  p.disks_existed = false;
  p.disks_was = {};
  p.disks_now = Bytes(105, 9);
  p.group_was.fill(1);
  p.group_now.fill(2);
  p.areas.add(7, Bytes(168, 3), Bytes(168, 4));
  p.areas.add(70000, Bytes(168, 5), Bytes(168, 6));
  p.areas_of_group = 3;
  const Bytes bytes = encode_journal(p);
  Plan q;
  JournalState s{};
  ASSERT_TRUE(decode_journal(bytes, &q, &s));
  EXPECT_EQ(s, JournalState::pending);
  EXPECT_EQ(q.operation, p.operation);
  EXPECT_EQ(q.group_number, 513);
  EXPECT_EQ(q.group_name, p.group_name);
  EXPECT_EQ(q.drive, 'E');
  EXPECT_EQ(q.device, 3);
  EXPECT_EQ(q.groups_id, p.groups_id);
  EXPECT_EQ(q.areas_id, p.areas_id);
  EXPECT_EQ(q.disks_existed, false);
  EXPECT_EQ(q.disks_will_exist, true);
  EXPECT_EQ(q.disks_now, p.disks_now);
  EXPECT_EQ(q.group_was, p.group_was);
  EXPECT_EQ(q.group_now, p.group_now);
  ASSERT_EQ(q.areas.size(), 2u);
  EXPECT_EQ(q.areas.records, (std::vector<std::uint32_t>{7, 70000}));
  EXPECT_EQ(q.areas.was, p.areas.was);
  EXPECT_EQ(q.areas.now, p.areas.now);
  EXPECT_EQ(q.areas_of_group, 3u);
  for (std::size_t keep = 0; keep < bytes.size(); keep += 97) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_FALSE(decode_journal(cut, &q, &s)) << keep;
  }
  // Any byte changed past the state block, one bit or all eight, is told.
  for (std::size_t at = 16; at < bytes.size(); ++at)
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

}  // namespace
}  // namespace mount::test
