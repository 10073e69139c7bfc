// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

#include "attributes/attributes.h"
#include "bbs/file_io.h"
#include "kit/testing/golden.h"
#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"
#include "testing/temp_dir.h"
#include "catalogue/testing/recording_reporter.h"

namespace attributes {
namespace {

using catalogue::DiskRecord;
using catalogue::FlagBytes;
using catalogue::Access;
using catalogue::AttributeSet;
using catalogue::Slot;
// Runs edit_attributes from the first key to the saved file, on a scripted terminal and a
// temporary directory. A Bench builds and saves a small catalogue; a test then queues its keys and
// clicks, and only after that calls edit(), which plays them through the form. The results are
// read from the disk table, DISKS.DAT, the reporter and the screen. The edited disk is entry 2 of
// the table but record 1 of the file, because the plain group's disk is not saved.
constexpr AttributeSet online = AttributeSet::online, offline = AttributeSet::offline;
using kit::testing::ScriptedTerminal;
using testing_support::read_bytes;
using testing_support::TempDir;
namespace key = kit::key;

using RecordingReporter = catalogue::testing::RecordingReporter;

// Fills the record with a pattern that depends on the seed, so the three disks differ, then sets
// the fields that need real values. The setters must follow the fill or it would overwrite them.
DiskRecord disk(std::uint16_t group, std::uint8_t seed) {
  DiskRecord d;
  for (std::size_t i = 0; i < DiskRecord::size; ++i) d.bytes()[i] = static_cast<std::uint8_t>(seed + i * 11);
  d.set_group_number(group);
  d.set_drive_byte('F');
  d.clear_reserved();
  return d;
}

// Screen position of a spot in the form, which covers lines 6..18 and
// columns 9..69 of the 80 x 25 screen.
constexpr int row_of(int line) { return 6 + line; }
constexpr int col_of(int col) { return 9 + col; }

// A catalogue of three groups, the first and third marked as disks, saved
// to DISKS.DAT with an old time stamp so any rewrite would show.
struct Bench {
  TempDir start;
  catalogue::Catalogue cat;
  RecordingReporter reporter;
  ScriptedTerminal term;
  // Declared after `term`, because members are built in declaration order and the Ui is built on
  // the terminal.
  kit::Ui ui{term};

  explicit Bench(bool colour = true) : term(25, 80, colour) {
    cat.start_dir = start.path();
    cat.entries = {{{1, 1, "Disk one"}, disk(1, 0x21)},
                   {{0, 2, "Plain"}, disk(2, 0x42)},
                   {{1, 3, "Disk three"}, disk(3, 0x63)}};
    for (const Slot s : catalogue::all_slots) cat.entries[2].disk.set_flags(s, {0, 0, 0, 0});
    const std::uint16_t levels[8] = {10, 20, 30, 40, 32768, 65535, 0, 5};
    for (const Slot s : catalogue::all_slots) cat.entries[2].disk.set_security(s, levels[s.index()]);
    EXPECT_TRUE(catalogue::reported(catalogue::save_disks(cat), reporter));
    struct timespec old[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
    ::utimensat(AT_FDCWD, path().c_str(), old, 0);
    before = read_bytes(path());
    before_stat = stat_of();
    // A backdrop, so the shadow and the restore can be seen.
    ui.screen().fill(kit::Rect{0, 0, 25, 80}, kit::glyph::light_shade, 0x17);
  }

  std::string path() const { return start.file("DISKS.DAT"); }
  struct stat stat_of() const {
    struct stat st {};
    EXPECT_EQ(::stat(path().c_str(), &st), 0);
    return st;
  }
  // Equal bytes alone would miss a save of the same contents: a new inode gives away a replaced
  // file, and a newer modification time one rewritten in place.
  bool file_untouched() const {
    const struct stat st = stat_of();
    return read_bytes(path()) == before && st.st_ino == before_stat.st_ino &&
           st.st_mtim.tv_sec == before_stat.st_mtim.tv_sec && st.st_mtim.tv_nsec == before_stat.st_mtim.tv_nsec;
  }
  // The records DISKS.DAT holds now.
  std::vector<DiskRecord> saved() const {
    const auto bytes = read_bytes(path());
    std::vector<DiskRecord> out;
    // Takes whole records only; a shorter tail is left out, so the count of records does not
    // reveal one.
    for (std::size_t off = 0; off + DiskRecord::size <= bytes.size(); off += DiskRecord::size)
      out.emplace_back(std::span<const std::uint8_t>(bytes.data() + off, DiskRecord::size));
    return out;
  }
  // Entry 2 is the disk of group 3. The script must be queued before this call, which returns when
  // the form has ended.
  void edit(AttributeSet set) { edit_attributes(ui, cat, reporter, 2, set); }

  std::vector<std::uint8_t> before;
  struct stat before_stat {};
};

// The text of a form line on the last frame shown.
std::string form_text(const kit::Screen& s, int line, int col, int width) {
  return s.row_text(row_of(line)).substr(static_cast<std::size_t>(col_of(col)), static_cast<std::size_t>(width));
}

TEST(EditAttributes, QuittingWritesNothingAndLeavesTheDiskAsItWas) {
  struct Case { const char* name; std::function<void(ScriptedTerminal&)> end; };
  const std::vector<Case> cases = {
      {"Esc", [](ScriptedTerminal& t) { t.key(key::esc); }},
      {"Alt+E", [](ScriptedTerminal& t) { t.key(key::alt('e')); }},
      {"Enter on Quit", [](ScriptedTerminal& t) { t.key(key::shift_tab).key(key::enter); }},
      {"click on Quit", [](ScriptedTerminal& t) { t.click(row_of(9), col_of(36)); }},
      {"right click", [](ScriptedTerminal& t) { t.right_click(1, 1); }},
  };
  for (const Case& c : cases) {
    for (const AttributeSet set : catalogue::attribute_sets) {
      SCOPED_TRACE(::testing::Message() << c.name << " in" << set_title(set));
      Bench s;
      const DiskRecord was = s.cat.entries[2].disk;
      const kit::Screen screen_before = s.ui.screen();
      // New flags and a new level on the first line, back on its level field.
      s.term.key(key::tab).keys("XXXXXXXX").key(key::shift_tab).key(key::shift_tab);
      s.term.key(key::ctrl_end).keys("999");
      c.end(s.term);
      s.edit(set);
      EXPECT_EQ(s.cat.entries[2].disk.bytes(), was.bytes());
      EXPECT_TRUE(s.file_untouched());
      EXPECT_TRUE(s.reporter.messages.empty());
      EXPECT_EQ(kit::testing::dump_screen(s.ui.screen()), kit::testing::dump_screen(screen_before));
      EXPECT_EQ(s.term.remaining(), 0u);
    }
  }
}

TEST(EditAttributes, AcceptingSavesTheEditedSetAndLeavesTheOtherExactly) {
  struct Case { const char* name; std::function<void(ScriptedTerminal&)> end; };
  const std::vector<Case> cases = {
      {"F2", [](ScriptedTerminal& t) { t.key(key::f2); }},
      {"Alt+F", [](ScriptedTerminal& t) { t.key(key::alt('f')); }},
      // From List flag B, eight fields before Accept.
      {"Enter on Accept",
       [](ScriptedTerminal& t) {
         for (int i = 0; i < 8; ++i) t.key(key::tab);
         t.key(key::enter);
       }},
      {"click on Accept", [](ScriptedTerminal& t) { t.click(row_of(9), col_of(16)); }},
  };
  for (const Case& c : cases) {
    for (const AttributeSet set : catalogue::attribute_sets) {
      SCOPED_TRACE(::testing::Message() << c.name << " in" << set_title(set));
      Bench s;
      for (const Access a : catalogue::accesses) s.cat.entries[2].disk.set_flags(Slot{set, a}, {0xFF, 0xFF, 0xFF, 0xFF});
      const DiskRecord was = s.cat.entries[2].disk;
      const kit::Screen screen_before = s.ui.screen();
      // Group: level 999 and flag A "x1*-----", whose last character moves on
      // to flag B.
      s.term.key(key::ctrl_end).keys("999").key(key::tab).keys("x1*-----");
      // Download: flag C blanked whole.
      for (int i = 0; i < 6; ++i) s.term.key(key::tab);
      s.term.key(key::ctrl_end);
      // List: flag B blanked from its fourth position on.
      for (int i = 0; i < 4; ++i) s.term.key(key::down);
      s.term.key(key::right).key(key::right).key(key::right).key(key::ctrl_end);
      c.end(s.term);
      s.edit(set);

      DiskRecord want = was;
      want.set_security(Slot{set, Access::group}, 999);
      want.set_flags(Slot{set, Access::group}, {0x07, 0xFF, 0xFF, 0xFF});
      want.set_flags(Slot{set, Access::download}, {0xFF, 0xFF, 0x00, 0xFF});
      want.set_flags(Slot{set, Access::list}, {0xFF, 0x07, 0xFF, 0xFF});
      EXPECT_EQ(s.cat.entries[2].disk.bytes(), want.bytes());
      const auto saved = s.saved();
      ASSERT_EQ(saved.size(), 2u);
      EXPECT_EQ(saved[0].bytes(), disk(1, 0x21).bytes());
      EXPECT_EQ(saved[1].bytes(), want.bytes());
      EXPECT_TRUE(s.reporter.messages.empty());
      EXPECT_EQ(kit::testing::dump_screen(s.ui.screen()), kit::testing::dump_screen(screen_before));
    }
  }
}

TEST(EditAttributes, FocusMovesOnFromAFullField) {
  // Five digits take the focus to flag A of the line.
  {
    Bench s;
    s.term.keys("12345").keys("Y").key(key::f2);
    s.edit(online);
    EXPECT_EQ(s.cat.entries[2].disk.security(Slot{online, Access::group}), 12345);
    EXPECT_EQ(s.cat.entries[2].disk.flags(Slot{online, Access::group}), (FlagBytes{0x01, 0, 0, 0}));
  }
  // The eighth character of flag D takes it to the next line's level, with
  // the lower-case letters shown as capitals.
  {
    Bench s;
    std::string shown;
    s.term.on_wait = [&](const kit::Screen& screen, int consumed) {
      if (consumed == 12) shown = form_text(screen, 4, 49, 8);
    };
    s.term.key(key::tab).key(key::tab).key(key::tab).key(key::tab).keys("abcdefgh");
    s.term.key(key::ctrl_end).keys("77").key(key::f2);
    s.edit(offline);
    EXPECT_EQ(shown, "ABCDEFGH");
    EXPECT_EQ(s.cat.entries[2].disk.flags(Slot{offline, Access::group}), (FlagBytes{0, 0, 0, 0xFF}));
    EXPECT_EQ(s.cat.entries[2].disk.security(Slot{offline, Access::download}), 77);
  }
  // After the Upload line it goes to Accept, which Enter presses.
  {
    Bench s;
    for (int i = 0; i < 19; ++i) s.term.key(key::tab);
    s.term.keys("XXXXXXXX").key(key::enter);
    s.edit(online);
    EXPECT_EQ(s.term.exhausted(), 0);
    EXPECT_FALSE(s.file_untouched());
    EXPECT_EQ(s.saved()[1].flags(Slot{online, Access::upload}), (FlagBytes{0, 0, 0, 0xFF}));
  }
}

TEST(EditAttributes, HighLevelsSurviveAPassThroughTheirField) {
  struct Case { std::uint16_t level; const char* editing; const char* shown; };
  for (const Case& c : {Case{32768, "32768", "32768"}, Case{65535, "65535", "65535"},
                        Case{40000, "40000", "40000"}, Case{5, "5    ", "    5"}}) {
    SCOPED_TRACE(c.level);
    Bench s;
    s.cat.entries[2].disk.set_security(Slot{online, Access::group}, c.level);
    std::vector<std::string> frames;
    s.term.on_wait = [&](const kit::Screen& screen, int) { frames.push_back(form_text(screen, 4, 14, 5)); };
    s.term.key(key::tab).key(key::shift_tab).key(key::tab).key(key::f2);
    s.edit(online);
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[0], c.editing);
    EXPECT_EQ(frames[1], c.shown);
    EXPECT_EQ(frames[2], c.editing);
    EXPECT_EQ(frames[3], c.shown);
    EXPECT_EQ(s.cat.entries[2].disk.security(Slot{online, Access::group}), c.level);
    EXPECT_EQ(s.saved()[1].security(Slot{online, Access::group}), c.level);
  }
}

TEST(EditAttributes, ALevelOverTheLimitKeepsTheFocusUntilMended) {
  // The fifth digit would move on and F2 would accept: both beep over 65535.
  struct Case { const char* typed; std::vector<int> then; bool mended; std::uint16_t level; int beeps; };
  for (const Case& c : {Case{"65536", {key::f2, key::del, key::f2}, true, 6553, 2},
                        Case{"99999", {key::f2, key::del, key::f2}, true, 9999, 2},
                        Case{"65535", {key::f2}, true, 65535, 0},
                        Case{"70000", {key::esc}, false, 0, 1}}) {
    SCOPED_TRACE(c.typed);
    Bench s;
    const std::uint16_t before = s.cat.entries[2].disk.security(Slot{online, Access::group});
    s.term.key(key::ctrl_end).keys(c.typed);
    for (int k : c.then) s.term.key(k);
    s.edit(online);
    EXPECT_EQ(s.term.remaining(), 0u);
    EXPECT_EQ(s.cat.entries[2].disk.security(Slot{online, Access::group}), c.mended ? c.level : before);
    EXPECT_EQ(s.term.beeps(), c.beeps);
  }
}

TEST(EditAttributes, AFailedSaveIsReportedAndTheFlagsStayInTheTable) {
  Bench s;
  s.term.key(key::tab).keys("X-------").key(key::f2);
  bbs::FaultPlan plan;
  plan.fail_at = 1;
  plan.only = bbs::FileOp::open;
  bbs::arm_faults(plan);
  s.edit(online);
  bbs::disarm_faults();
  EXPECT_EQ(s.reporter.messages, (std::vector<std::string>{"Unable to open " + s.path() + ": " + bbs::describe_errno(EIO)}));
  EXPECT_EQ(s.cat.entries[2].disk.flags(Slot{online, Access::group}), (FlagBytes{0x01, 0, 0, 0}));
  EXPECT_TRUE(s.file_untouched());
  // The next save writes them.
  ASSERT_TRUE(catalogue::reported(catalogue::save_disks(s.cat), s.reporter));
  EXPECT_EQ(s.saved()[1].flags(Slot{online, Access::group}), (FlagBytes{0x01, 0, 0, 0}));
}

TEST(EditAttributes, GoldenScreens) {
  struct Case { AttributeSet set; bool colour; const char* file; };
  for (const Case& c : {Case{online, true, "attributes/test/golden/online.screen"},
                        Case{offline, true, "attributes/test/golden/offline.screen"},
                        Case{offline, false, "attributes/test/golden/offline_mono.screen"}}) {
    SCOPED_TRACE(c.file);
    Bench s(c.colour);
    s.cat.entries[2].disk.set_flags(Slot{c.set, Access::group}, {0x00, 0x01, 0x05, 0x80});
    s.cat.entries[2].disk.set_flags(Slot{c.set, Access::download}, {0xFF, 0x5A, 0, 0});
    kit::Screen shown;
    s.term.on_wait = [&](const kit::Screen& screen, int consumed) {
      if (consumed == 0) shown = screen;
    };
    s.term.key(key::esc);
    s.edit(c.set);
    EXPECT_TRUE(kit::testing::matches_golden(shown, c.file));
  }
}

}  // namespace
}  // namespace attributes
