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

// A stored disk with every slot different and all options "Yes".
Disk stored_disk(std::uint16_t n, std::uint8_t drive, std::uint8_t device, std::uint16_t security_base) {
  Disk d;
  d.group = n;
  d.drive = drive;
  d.device = device;
  for (std::size_t s = 0; s < 8; ++s) {
    const auto k = static_cast<std::uint8_t>(s + 16 * n);
    d.security[s] = static_cast<std::uint16_t>(security_base + s);
    d.flags[s] = {static_cast<std::uint8_t>(0x10 + k), static_cast<std::uint8_t>(0x20 + k),
                  static_cast<std::uint8_t>(0x40 + k), static_cast<std::uint8_t>(0x80 + k)};
    d.aux[s] = {static_cast<std::uint8_t>(0x01 + k), static_cast<std::uint8_t>(0x03 + k),
                static_cast<std::uint8_t>(0x07 + k), static_cast<std::uint8_t>(0x0F + k)};
  }
  d.change_names = d.change_security = d.change_flags = 0;
  return d;
}

struct StoredDisks {
  Bbs bbs;
  Disk d1 = stored_disk(1, 'C', 1, 100);
  Disk d3 = stored_disk(3, 'B', 2, 300);
  StoredDisks() { bbs.write_disks({d1, d3}); }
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
const std::string kHeading3 = " Shareware CD-ROM Volume 1" + std::string(15, ' ');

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
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_TRUE(screen_is(t, main_screen()));
  EXPECT_EQ(t.bells(), 0);

  // The list shows the mounted disk's drive and its name without a mark.
  t.send(keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  t.send(keys::enter);
  EXPECT_TRUE(disk_line_becomes(t, 3, "E     3) Shareware CD-ROM Vol" + std::string(kOnlineGroupMark)));
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(quits_cleanly(t));

  Disk d3 = s.d3;
  d3.drive = 'E';
  d3.device = 17;
  EXPECT_EQ(s.bbs.read("DISKS.DAT"), disks_file({s.d1, d3}));
  EXPECT_EQ(s.bbs.read("FGROUPS.RA"), s.bbs.groups_with(3, rewritten_group(s.bbs.groups[2], d3, 0, kOnlineGroupMark)));
  EXPECT_EQ(s.bbs.read("FILES.RA"), s.bbs.areas_after(3, d3, 0));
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
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_TRUE(screen_is(t, main_screen()));

  t.send(keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  t.send(keys::enter);
  EXPECT_TRUE(disk_line_becomes(t, 3, "      3) Shareware CD-ROM Vol" + std::string(kOfflineGroupMark)));
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(quits_cleanly(t));

  Disk d3 = s.d3;
  d3.change_flags = 1;
  EXPECT_EQ(s.bbs.read("DISKS.DAT"), disks_file({s.d1, d3}));
  EXPECT_EQ(s.bbs.read("FGROUPS.RA"), s.bbs.groups_with(3, rewritten_group(s.bbs.groups[2], d3, 4, kOfflineGroupMark)));
  EXPECT_EQ(s.bbs.read("FILES.RA"), s.bbs.areas_after(3, d3, 4));
}

TEST(VarnelDisks, OfflineAttributesAreStoredAndTheNextDismountWritesThem) {
  StoredDisks s;
  PtyTerm t(program(s.bbs));
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(pick_disk(t, "f", 0));  // "Offline Attributes", the disk of group 1
  ASSERT_TRUE(t.wait_for_text(6, 29, " Offline Attributes ")) << t.dump();
  ASSERT_TRUE(t.wait_for_text(11, 12, "Download:    105")) << t.dump();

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

  Disk d1 = s.d1;
  d1.flags[4][0] = static_cast<std::uint8_t>((s.d1.flags[4][0] & ~0x07) | 0x05);
  d1.security[5] = 40000;
  EXPECT_EQ(s.bbs.read("DISKS.DAT"), disks_file({d1, s.d3}));
  EXPECT_EQ(s.bbs.read("FGROUPS.RA"), file_of(s.bbs.groups));
  EXPECT_EQ(s.bbs.read("FILES.RA"), file_of(s.bbs.areas));

  ASSERT_TRUE(pick_disk(t, "d", 0));
  ASSERT_TRUE(t.wait_for_text(10, 36, "Name: Yes")) << t.dump();
  t.send(xterm::f(2));
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(quits_cleanly(t));
  EXPECT_EQ(s.bbs.read("DISKS.DAT"), disks_file({d1, s.d3}));
  EXPECT_EQ(s.bbs.read("FGROUPS.RA"), s.bbs.groups_with(1, rewritten_group(s.bbs.groups[0], d1, 4, kOfflineGroupMark)));
  EXPECT_EQ(s.bbs.read("FILES.RA"), s.bbs.areas_after(1, d1, 4));
}

}  // namespace
}  // namespace e2e::varnel
