// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/ui/selection.h"
#include "kit/testing/golden.h"
#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"
#include "catalogue/testing/recording_reporter.h"

namespace catalogue {
namespace {

using kit::Event;
using kit::testing::ScriptedTerminal;
using testing_support::concat;
using testing_support::empty_group;
using testing_support::make_group;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

Event k(int code) { return Event::of_key(code); }

using RecordingReporter = catalogue::testing::RecordingReporter;

// A BBS directory and a start directory, a catalogue loaded from them, and
// a scripted screen over a shaded backdrop.
struct Scene {
  TempDir bbs, start;
  Catalogue cat;
  RecordingReporter reporter;
  ScriptedTerminal term{25, 80, true};
  kit::Ui ui{term};
  std::vector<kit::Screen> frames;  // what was shown at each wait

  explicit Scene(const std::vector<bbs::GroupRecord>& groups, const std::vector<DiskRecord>& stored = {}) {
    cat.system_dir = bbs.path();
    cat.start_dir = start.path();
    if (!groups.empty()) write_bytes(bbs.file("FGROUPS.RA"), concat(groups));
    if (!stored.empty()) write_bytes(start.file("DISKS.DAT"), concat(stored));
    catalogue::reported(load_groups(cat), reporter);
    catalogue::reported(load_disks(cat), reporter);
    reporter.messages.clear();
    ui.screen().fill(kit::Rect{0, 0, 25, 80}, kit::glyph::light_shade, 0x17);
    term.on_wait = [this](const kit::Screen& frame, int) { frames.push_back(frame); };
  }
  Scene& script(const std::vector<Event>& events) {
    for (const Event& ev : events) term.event(ev);
    return *this;
  }
  std::vector<std::uint16_t> tags() const {
    std::vector<std::uint16_t> t;
    for (const auto& e : cat.entries) t.push_back(e.group.disk_tag);
    return t;
  }
  std::vector<std::uint8_t> saved() { return read_bytes(start.file("DISKS.DAT")); }
};

DiskRecord stored_disk(std::uint16_t n, std::uint8_t drive) {
  DiskRecord d;
  d.set_group_number(n);
  d.set_drive_byte(drive);
  d.set_device(7);
  for (const Slot s : all_slots) d.set_security(s, static_cast<std::uint16_t>(100 + s.index()));
  return d;
}

std::vector<bbs::GroupRecord> groups_named(int n) {
  std::vector<bbs::GroupRecord> recs;
  for (int i = 1; i <= n; ++i) recs.push_back(make_group("Group " + std::to_string(i)));
  return recs;
}

// Text of the highlighted line of a pick list (reverse inside the frame).
std::string highlighted_line(const kit::Screen& s) {
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 1; c < s.cols(); ++c)
      if (s.at(r, c).attr == 0x70 && s.at(r, c - 1).ch == kit::glyph::vertical) {
        std::string line;
        for (int x = c; s.at(r, x).attr == 0x70 && x < s.cols(); ++x) line += static_cast<char>(s.at(r, x).ch);
        return line;
      }
  return {};
}

TEST(SelectGroups, AMarkedGroupIsStoredWithNewEntryValuesHoweverTheListEnds) {
  // Two groups centred: the list's lines are rows 11 and 12.
  struct Case { const char* what; Event last; };
  for (const Case& c : {Case{"esc", k(kit::key::esc)}, Case{"enter", k(kit::key::enter)},
                        Case{"right click", Event::right_click(0, 0)},
                        Case{"click on a line", Event::left_click(11, 40)}}) {
    Scene s({make_group("Alpha", 20, {1, 2, 3, 4}, {5, 6, 7, 8}), make_group("Bravo", 30, {0, 1, 0, 0}, {9, 8, 7, 6})});
    s.script({k(kit::key::down), k(kit::key::space), c.last});
    const kit::Screen before = s.ui.screen();
    EXPECT_TRUE(select_groups(s.ui, s.cat)) << c.what;
    EXPECT_EQ(s.ui.screen(), before) << c.what;
    EXPECT_EQ(s.tags(), (std::vector<std::uint16_t>{0, 1})) << c.what;
    EXPECT_EQ(label_of(s.cat.entries[1].group), make_label(2, "Bravo")) << c.what;  // drive indicator untouched

    ASSERT_TRUE(catalogue::reported(save_disks(s.cat), s.reporter)) << c.what;
    const auto bytes = s.saved();
    ASSERT_EQ(bytes.size(), DiskRecord::size) << c.what;
    const DiskRecord d(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    EXPECT_EQ(d.group_number(), 2) << c.what;
    EXPECT_EQ(d.drive_byte(), ' ') << c.what;
    EXPECT_EQ(d.device(), 0) << c.what;
    for (const Slot slot : all_slots) {
      EXPECT_EQ(d.security(slot), 30) << c.what << " slot " << slot.index();
      EXPECT_EQ(d.flags(slot), (FlagBytes{0, 1, 0, 0})) << c.what << " slot " << slot.index();
      EXPECT_EQ(d.aux_flags(slot), (FlagBytes{9, 8, 7, 6})) << c.what << " slot " << slot.index();
    }
    EXPECT_EQ(d.change_names(), choice_yes) << c.what;
    EXPECT_EQ(d.change_security(), choice_yes) << c.what;
    EXPECT_EQ(d.change_flags(), choice_no) << c.what;
    for (const std::uint8_t b : d.reserved()) EXPECT_EQ(b, 0) << c.what;
  }
}

TEST(SelectGroups, UnmarkingEveryGroupSavesAnEmptyFileAndKeepsTheEntriesInMemory) {
  Scene s({make_group("A"), make_group("B"), make_group("C")}, {stored_disk(1, 'Q'), stored_disk(3, 'R')});
  ASSERT_EQ(s.tags(), (std::vector<std::uint16_t>{1, 0, 1}));
  s.script({k(kit::key::space), k(kit::key::end), k(kit::key::space), k(kit::key::esc)});
  EXPECT_TRUE(select_groups(s.ui, s.cat));
  EXPECT_EQ(s.tags(), (std::vector<std::uint16_t>{0, 0, 0}));
  ASSERT_TRUE(catalogue::reported(save_disks(s.cat), s.reporter));
  EXPECT_TRUE(s.saved().empty());
  EXPECT_TRUE(s.reporter.messages.empty());
  // Marking the group again in this run brings its values back.
  EXPECT_EQ(label_of(s.cat.entries[0].group)[0], 'Q');
  EXPECT_EQ(s.cat.entries[0].disk.drive_byte(), 'Q');
  EXPECT_EQ(s.cat.entries[2].disk.device(), 7);
}

TEST(SelectGroups, ThirtyGroupsScrollAndPageDownReachesLineSeventeen) {
  Scene s(groups_named(30));
  s.script({k(kit::key::page_down), k(kit::key::space), k(kit::key::esc)});
  EXPECT_TRUE(select_groups(s.ui, s.cat));
  std::vector<std::uint16_t> expected(30, 0);
  expected[16] = 1;
  EXPECT_EQ(s.tags(), expected);
  ASSERT_EQ(s.frames.size(), 3u);
  // 17 lines between the frame lines of a 19-row window centred from row 3.
  const kit::Screen& shown = s.frames[2];
  EXPECT_EQ(shown.at(3, 12).ch, kit::glyph::top_left);
  EXPECT_EQ(shown.at(21, 12).ch, kit::glyph::bottom_left);
  EXPECT_EQ(shown.row_text(4).substr(16, 17), "      1) Group 1 ");
  EXPECT_EQ(highlighted_line(shown), " \xFB " + make_label(17, "Group 17") + " ");
  EXPECT_EQ(shown.row_text(20).substr(13, 53), highlighted_line(shown));
}

TEST(SelectGroups, ShowsNothingWhenNoGroupWasLoaded) {
  Scene s(groups_named(0));
  ASSERT_EQ(s.cat.group_count(), 0u);
  s.script({k(kit::key::space), k(kit::key::enter)});
  const kit::Screen before = s.ui.screen();
  EXPECT_FALSE(select_groups(s.ui, s.cat));
  EXPECT_EQ(s.ui.screen(), before);
  EXPECT_EQ(s.term.presents(), 0);
  EXPECT_EQ(s.term.consumed(), 0);
}

TEST(SelectGroups, GoldenWithMarks) {
  Scene s({make_group("Utilities"), make_group("Games"), make_group("Archive 1994"), empty_group(),
           make_group("Pictures")},
          {stored_disk(2, 'D'), stored_disk(5, ' ')});
  s.script({k(kit::key::down), k(kit::key::down), k(kit::key::space), k(kit::key::esc)});
  EXPECT_TRUE(select_groups(s.ui, s.cat));
  ASSERT_EQ(s.frames.size(), 4u);
  EXPECT_TRUE(kit::testing::matches_golden(s.frames[3], "catalogue/ui/test/golden/file_groups.screen"));
}

// Groups 1 to 10 with record 3 empty, so indexes and numbers differ; disks
// at groups 2, 5 and 9 (indexes 1, 3 and 7).
Scene disks_at_2_5_9() {
  std::vector<bbs::GroupRecord> recs = groups_named(10);
  recs[2] = empty_group();
  return Scene(recs, {stored_disk(2, 'B'), stored_disk(5, ' '), stored_disk(9, 'Z')});
}

TEST(SelectDisk, ReturnsTheChosenDisksIndexWithTheListClosed) {
  // Three disks centred: lines on rows 11 to 13.
  struct Case { const char* what; std::vector<Event> script; std::optional<std::size_t> chosen; };
  const std::vector<Case> cases = {
      {"first", {k(kit::key::enter)}, 1},
      {"second", {k(kit::key::down), k(kit::key::enter)}, 3},
      {"last, down stops there", {k(kit::key::down), k(kit::key::down), k(kit::key::down), k(kit::key::enter)}, 7},
      {"click on the third line", {Event::left_click(13, 30)}, 7},
      {"click on the second line after end", {k(kit::key::end), Event::left_click(12, 60)}, 3},
      {"esc", {k(kit::key::down), k(kit::key::esc)}, std::nullopt},
      {"right click", {Event::right_click(12, 30)}, std::nullopt},
  };
  for (const Case& c : cases) {
    Scene s = disks_at_2_5_9();
    s.script(c.script);
    const kit::Screen before = s.ui.screen();
    EXPECT_EQ(select_disk(s.ui, s.cat), c.chosen) << c.what;
    EXPECT_EQ(s.ui.screen(), before) << c.what << ": the list is gone when a command would run";
    EXPECT_EQ(s.term.beeps(), 0) << c.what;
    EXPECT_EQ(s.term.remaining(), 0u) << c.what;
    ASSERT_FALSE(s.frames.empty()) << c.what;
    EXPECT_EQ(s.frames[0].row_text(11).substr(15, 49), "B     2) Group 2" + std::string(33, ' ')) << c.what;
    EXPECT_EQ(s.frames[0].row_text(13).substr(15, 49), "Z     9) Group 9" + std::string(33, ' ')) << c.what;
  }
}

TEST(SelectDisk, WithNoDiskMarkedNoneIsChosenAndNothingShown) {
  for (int groups : {0, 3}) {
    Scene s(groups_named(groups));
    s.script({k(kit::key::enter)});
    const kit::Screen before = s.ui.screen();
    EXPECT_EQ(select_disk(s.ui, s.cat), std::nullopt) << groups;
    EXPECT_EQ(s.ui.screen(), before) << groups;
    EXPECT_EQ(s.term.presents(), 0) << groups;
    EXPECT_EQ(s.term.consumed(), 0) << groups;
  }
}

TEST(SelectDisk, ListsTheMarksOfTheGroupSelectionAtOnce) {
  Scene s(groups_named(4));
  s.script({k(kit::key::end), k(kit::key::space), k(kit::key::esc), k(kit::key::enter)});
  EXPECT_TRUE(select_groups(s.ui, s.cat));
  EXPECT_EQ(select_disk(s.ui, s.cat), std::optional<std::size_t>{3});
}

TEST(SelectDisk, Golden) {
  Scene s = disks_at_2_5_9();
  s.script({k(kit::key::down), k(kit::key::esc)});
  EXPECT_EQ(select_disk(s.ui, s.cat), std::nullopt);
  ASSERT_EQ(s.frames.size(), 2u);
  EXPECT_TRUE(kit::testing::matches_golden(s.frames[1], "catalogue/ui/test/golden/disk_selection.screen"));
}

}  // namespace
}  // namespace catalogue
