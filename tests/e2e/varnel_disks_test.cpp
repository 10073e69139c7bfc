// SPDX-License-Identifier: MIT
// The disk commands in the running program, from the keys to the bytes of
// DISKS.DAT, FGROUPS.RA and FILES.RA.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

namespace xterm = keys::xterm;

using catalogue::AttributeSet;
using catalogue::DiskRecord;
using catalogue::Slot;
using testing_support::after_writes;
using testing_support::BbsFile;
using testing_support::SmallBbs;

// The small BBS with its DISKS.DAT: disks at groups 1, 3 and 4.
struct StoredDisks {
  Bbs bbs;
  std::vector<DiskRecord> disks = SmallBbs::disks();
  StoredDisks() { testing_support::write_bytes(bbs.path("DISKS.DAT"), SmallBbs::disks_before()); }
};

// Alt+D, then `choose` in the Disks pull-down, then the disk on line
// `line` (from 0) of " Disk Selection ".
::testing::AssertionResult pick_disk(PtyTerm& t, std::string_view choose, int line) {
  t.send(keys::alt('d'));
  if (!t.wait_for_text(2, 14, "Mount A Disk")) return ::testing::AssertionFailure() << "no pull-down\n" << t.dump();
  t.send(choose);
  if (!t.wait_for_text(" Disk Selection ")) return ::testing::AssertionFailure() << "no disk list\n" << t.dump();
  for (int i = 0; i < line; ++i) t.send(xterm::down);
  t.send(keys::enter);
  return ::testing::AssertionSuccess();
}

// The first 39 label positions of group n's line in " Disk Selection ":
// drive, blank, number, ")", blank, the name's first 20 characters, mark.
std::string disk_line(const PtyTerm& t, std::uint16_t n) {
  const Place p = find_text(t, std::to_string(n) + ") ");
  return p ? t.text_at(p.row, p.col - 6, 39) : "";
}

::testing::AssertionResult disk_line_becomes(PtyTerm& t, std::uint16_t n, const std::string& want) {
  if (t.wait_for([&] { return disk_line(t, n) == want; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "line \"" << disk_line(t, n) << "\"\n" << t.dump();
}

// Label positions 8 to 48 of group 3: the form's heading line.
const std::string kHeading3 = " ABCDEFGHIJKLMNOPQRSTUVWXY" + std::string(15, ' ');

TEST(VarnelDisks, MountWritesDriveDeviceGroupAndAreasExactly) {
  StoredDisks s;
  PtyTerm t(program(s.bbs));
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(pick_disk(t, keys::enter, 1));
  ASSERT_TRUE(t.wait_for_text(9, 35, "Drive: B")) << t.dump();
  ASSERT_TRUE(t.wait_for_text(10, 34, "Device:   2")) << t.dump();
  EXPECT_TRUE(t.wait_for_text(6, 20, kHeading3)) << t.dump();
  EXPECT_EQ(t.cell(6, 21).attr(), 0x17);

  // A lower-case drive is taken in upper case and moves on to "Device".
  t.send("e");
  ASSERT_TRUE(t.wait_for_text(9, 42, "E")) << t.dump();
  t.send("17");
  ASSERT_TRUE(t.wait_for_text(10, 42, "17 ")) << t.dump();
  t.send(xterm::f(2));
  const std::string result = "mounted 5 area records, drive E, device 17: group 3 \"ABCDEFGHIJKLMNOPQRST\"";
  ASSERT_TRUE(shows_result(t, result));
  Grid want = main_screen();
  result_line(want, result);
  EXPECT_TRUE(screen_is(t, want));
  EXPECT_EQ(t.bells(), 0);

  // The list shows the mounted disk's drive and its name without a mark.
  t.send(keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  t.send(keys::enter);
  EXPECT_TRUE(disk_line_becomes(t, 3, "E     3) ABCDEFGHIJKLMNOPQRST          "));
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(quits_cleanly(t));

  s.disks[1].set_drive_byte('E');
  s.disks[1].set_device(17);
  EXPECT_EQ(s.bbs.read("DISKS.DAT"), testing_support::concat(s.disks));
  EXPECT_EQ(s.bbs.read("FGROUPS.RA"),
            after_writes(SmallBbs::groups_before(), BbsFile::groups, testing_support::mount_writes(3)));
  EXPECT_EQ(s.bbs.read("FILES.RA"), after_writes(SmallBbs::areas_before(), BbsFile::areas,
                                                 testing_support::mount_writes(3), {true, true, true, 'E', 17}));
}

// Digits are taken freely; over 255 the device holds the cursor, beeping,
// and names its range, until it is mended.
TEST(VarnelDisks, ADeviceOverItsLimitKeepsTheFocusUntilMended) {
  StoredDisks s;
  PtyTerm t(program(s.bbs));
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(pick_disk(t, keys::enter, 1));
  ASSERT_TRUE(t.wait_for_text(10, 34, "Device:   2")) << t.dump();
  t.send("e");
  ASSERT_TRUE(t.wait_for_text(9, 42, "E")) << t.dump();
  t.send("256");  // the third digit would move on
  ASSERT_TRUE(t.wait_for([&] { return t.bells() == 1; })) << t.dump();
  ASSERT_TRUE(t.wait_for_text(17, 31, "Enter number 0-255")) << t.dump();
  EXPECT_EQ(t.text_at(10, 42, 3), "256");
  t.send(xterm::f(2));  // refused too
  ASSERT_TRUE(t.wait_for([&] { return t.bells() == 2; })) << t.dump();
  EXPECT_TRUE(t.wait_for_text(10, 34, "Device: 256")) << t.dump();
  t.send(keys::backspace);
  ASSERT_TRUE(t.wait_for_text(10, 42, "26 ")) << t.dump();
  t.send(xterm::f(2));
  ASSERT_TRUE(shows_result(t, "mounted 5 area records"));
  ASSERT_TRUE(quits_cleanly(t));
  DiskRecord d3 = s.disks[1];
  d3.set_drive_byte('E');
  d3.set_device(26);
  EXPECT_EQ(s.bbs.read("DISKS.DAT"), testing_support::concat(std::vector<DiskRecord>{s.disks[0], d3, s.disks[2]}));
}

TEST(VarnelDisks, DismountWritesTheOfflineValuesAsTheFormsOptionsSay) {
  StoredDisks s;
  PtyTerm t(program(s.bbs));
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(pick_disk(t, "d", 1));  // the hot key of "Dismount A Disk"
  ASSERT_TRUE(t.wait_for_text(12, 35, "Flags: Yes")) << t.dump();
  EXPECT_TRUE(t.wait_for_text(7, 20, kHeading3)) << t.dump();

  // "Flags" to "No": the areas keep their flags.
  t.send(xterm::down);
  t.send(xterm::down);
  t.send("n");
  ASSERT_TRUE(t.wait_for_text(12, 35, "Flags: No ")) << t.dump();
  t.send(xterm::f(2));
  const std::string result = "dismounted 5 area records: group 3 \"ABCDEFGHIJKLMNOPQRST\"";
  ASSERT_TRUE(shows_result(t, result));
  Grid want = main_screen();
  result_line(want, result);
  EXPECT_TRUE(screen_is(t, want));

  t.send(keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  t.send(keys::enter);
  EXPECT_TRUE(disk_line_becomes(t, 3, "      3) ABCDEFGHIJKLMNOPQRST (Offline)"));
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(quits_cleanly(t));

  s.disks[1].set_change_flags(catalogue::choice_no);
  EXPECT_EQ(s.bbs.read("DISKS.DAT"), testing_support::concat(s.disks));
  EXPECT_EQ(s.bbs.read("FGROUPS.RA"),
            after_writes(SmallBbs::groups_before(), BbsFile::groups, testing_support::dismount_writes(3)));
  EXPECT_EQ(s.bbs.read("FILES.RA"), after_writes(SmallBbs::areas_before(), BbsFile::areas,
                                                 testing_support::dismount_writes(3), {true, true, false, {}, {}}));
}

TEST(VarnelDisks, OfflineAttributesAreStoredAndTheNextDismountWritesThem) {
  StoredDisks s;
  PtyTerm t(program(s.bbs));
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(pick_disk(t, "f", 0));  // "Offline Attributes", the disk of group 1
  ASSERT_TRUE(t.wait_for_text(6, 29, " Offline Attributes ")) << t.dump();
  ASSERT_TRUE(t.wait_for_text(11, 12, "Download:   2285")) << t.dump();

  // Flag A of the Group line: "x-X" over its first three positions; then
  // the Download level.
  t.send(keys::tab);
  t.send("x-X");
  ASSERT_TRUE(t.wait_for([&] { return t.text_at(10, 31, 3) == "X-X"; })) << t.dump();
  for (int i = 0; i < 4; ++i) t.send(keys::tab);
  t.send("40000");
  ASSERT_TRUE(t.wait_for_text(11, 23, "40000")) << t.dump();
  t.send(xterm::f(2));
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_TRUE(screen_is(t, main_screen()));

  // Flag A of the offline Group slot was 14 hex, "--X-X---".
  s.disks[0].set_flags(Slot{AttributeSet::offline, catalogue::Access::group}, {0x15, 0x24, 0x34, 0x44});
  s.disks[0].set_security(Slot{AttributeSet::offline, catalogue::Access::download}, 40000);
  EXPECT_EQ(s.bbs.read("DISKS.DAT"), testing_support::concat(s.disks));
  EXPECT_EQ(s.bbs.read("FGROUPS.RA"), SmallBbs::groups_before());
  EXPECT_EQ(s.bbs.read("FILES.RA"), SmallBbs::areas_before());

  ASSERT_TRUE(pick_disk(t, "d", 0));
  ASSERT_TRUE(t.wait_for_text(10, 36, "Name: Yes")) << t.dump();
  t.send(xterm::f(2));
  ASSERT_TRUE(shows_result(t, "dismounted 1 area record: group 1 \"Alpha\""));
  ASSERT_TRUE(quits_cleanly(t));
  EXPECT_EQ(s.bbs.read("DISKS.DAT"), testing_support::concat(s.disks));
  // The table's dismount of group 1 with what the form changed: flag A of
  // the Group slot in the group record, the Download level in its area 5.
  Bytes groups = after_writes(SmallBbs::groups_before(), BbsFile::groups, testing_support::dismount_writes(1));
  groups[45] = 0x15;
  Bytes areas = after_writes(SmallBbs::areas_before(), BbsFile::areas, testing_support::dismount_writes(1));
  areas[4 * 168 + 128] = 0x40;
  areas[4 * 168 + 129] = 0x9C;
  EXPECT_EQ(s.bbs.read("FGROUPS.RA"), groups);
  EXPECT_EQ(s.bbs.read("FILES.RA"), areas);
}

}  // namespace
}  // namespace e2e::varnel
