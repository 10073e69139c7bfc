// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>

#include "bbs/file_io.h"
#include "kit/testing/golden.h"
#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"
#include "mount/journal.h"
#include "mount/ui/mount_ui.h"
#include "mount/testing/loaded_small_bbs.h"

namespace mount::test {
namespace {

using kit::testing::matches_golden;
using kit::testing::ScriptedTerminal;
namespace key = kit::key;

// The main screen as the shell leaves it: shaded backdrop, the empty main
// window with its shadow, the hidden cursor.
void draw_main_screen(kit::Ui& ui) {
  kit::Screen& s = ui.screen();
  s.fill(kit::Rect{0, 0, s.rows(), s.cols()}, kit::glyph::light_shade, ui.screen_attrs.normal);
  s.text(0, 0, std::string(80, ' '), 0x70);
  const kit::Rect main = kit::main_window_rect(ui);
  s.fill(main, ' ', ui.screen_attrs.normal);
  kit::draw_frame(s, main, ui.screen_attrs.frame);
  kit::draw_shadow(ui, main);
  s.hide_cursor();
}

// Runs one command over the bench with a script; keeps every frame the
// program waited on.
struct Session {
  // ui is built on term and console on ui, so the three have to be declared in this order.
  ScriptedTerminal term;
  kit::Ui ui{term};
  std::vector<kit::Screen> waits;
  kit::Screen before;

  explicit Session(bool colour = true) : term(25, 80, colour), ui(term) {
    draw_main_screen(ui);
    before = ui.screen();
    term.on_wait = [this](const kit::Screen& frame, int) { waits.push_back(frame); };
  }
  // BBS file failures in a box, as varnel shows them.
  struct BoxFailures : catalogue::Reporter {
    kit::Ui& ui;
    explicit BoxFailures(kit::Ui& u) : ui(u) {}
    void report(const bbs::Failure& f) override {
      std::vector<std::string> lines{f.message() + "!"};
      for (const std::string& n : f.notes) lines.push_back(n + ".");
      show_failure(ui, lines);
    }
  } boxes{ui};
  // What the command said it did.
  std::string result;
  void mount(Bench& b, std::size_t index = 1) { result = mount_disk(ui, b.cat, b.reporter, index, boxes); }
  void dismount(Bench& b, std::size_t index = 1) { result = dismount_disk(ui, b.cat, b.reporter, index, boxes); }
};

// Files that must not be touched: their bytes and modification times.
struct Snapshot {
  struct File {
    Bytes bytes;
    timespec mtime;
  };
  std::vector<File> files;
  // Taking the snapshot sets the file times itself, so it has to be made once the files are in
  // place and before the command under test runs.
  explicit Snapshot(const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
      // An old time, so any write shows even within the same clock tick.
      timespec times[2] = {{1000000, 0}, {1000000, 0}};
      ::utimensat(AT_FDCWD, p.c_str(), times, 0);
      struct stat st;
      ::stat(p.c_str(), &st);
      // The time is read back from the file instead of taken from the constant, so the later
      // comparison is with what the file system really stored.
      files.push_back({read_bytes(p), st.st_mtim});
    }
  }
  void expect_unchanged(const std::vector<std::string>& paths) const {
    // Files are matched by position, so the paths must come in the same order as they were given
    // to the constructor.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(read_bytes(paths[i]), files[i].bytes) << paths[i];
      struct stat st;
      ::stat(paths[i].c_str(), &st);
      EXPECT_EQ(st.st_mtim.tv_sec, files[i].mtime.tv_sec) << paths[i];
      EXPECT_EQ(st.st_mtim.tv_nsec, files[i].mtime.tv_nsec) << paths[i];
    }
  }
};

TEST(MountForm, ShowsTheLabelAboveTheFormAndPutsTheScreenBack) {
  for (bool colour : {true, false}) {
    Bench b;
    Session r(colour);
    r.term.key(key::esc);
    r.mount(b);
    // A single wait means that Esc was taken by the form itself and that no message followed it.
    ASSERT_EQ(r.waits.size(), 1u);
    const kit::Screen& shown = r.waits[0];
    // The label from position 8: a blank and the name part.
    const std::string heading = " ABCDEFGHIJKLMNOPQRSTUVWXY" + blanks(15);
    // The label has 49 characters and the form shows it without the first 8, which leaves 41: a
    // blank, 25 letters and 15 blanks. The form is 40 wide and starts at row 7, column 20, so the
    // label stands in row 6 from column 20.
    EXPECT_EQ(shown.row_text(6).substr(20, heading.size()), heading);
    for (std::size_t i = 0; i < heading.size(); ++i)
      EXPECT_EQ(shown.at(6, 20 + static_cast<int>(i)).attr, colour ? 0x17 : 0x07);
    EXPECT_TRUE(matches_golden(shown, colour ? "mount/ui/test/golden/mount_form.screen"
                                             : "mount/ui/test/golden/mount_form_mono.screen"));
    EXPECT_EQ(r.ui.screen(), r.before);
  }
}

TEST(MountForm, OffersTheStoredDriveInUpperCaseAndTheDeviceRightAligned) {
  Bench b;
  b.cat.entries[1].disk.set_drive_byte('q');
  b.cat.entries[1].disk.set_device(7);
  Session r;
  r.term.key(key::esc);
  r.mount(b);
  ASSERT_EQ(r.waits.size(), 1u);
  EXPECT_EQ(r.waits[0].row_text(9).substr(35, 8), "Drive: Q");
  EXPECT_EQ(r.waits[0].row_text(10).substr(34, 11), "Device:   7");
}

TEST(DismountForm, ShowsTheLabelAboveTheFormAndPutsTheScreenBack) {
  Bench b;
  // A mounted label is 39 characters.
  catalogue::GroupEntry& g = b.cat.entries[1].group;
  g.name = Bench::name_after(3, true);
  g.renamed = true;
  g.drive_shown = 'B';
  Session r;
  r.term.key(key::esc);
  r.dismount(b);
  ASSERT_EQ(r.waits.size(), 1u);
  // Column 19 and the columns past the label stay as the main window has them.
  EXPECT_EQ(r.waits[0].row_text(7).substr(19, 33), "  ABCDEFGHIJKLMNOPQRST" + blanks(11));
  EXPECT_TRUE(matches_golden(r.waits[0], "mount/ui/test/golden/dismount_form.screen"));
  EXPECT_EQ(r.ui.screen(), r.before);
}

// The scripts end the form; what the disk record and the files then hold.
struct MountCase {
  const char* what;
  std::function<void(ScriptedTerminal&)> script;
  std::uint8_t stored_drive;
  bool accepted;
  // What the form holds when it ends. For a form that was left these values must not reach the
  // record, and the test then expects the stored ones.
  std::uint8_t drive, device;
  std::uint16_t flags;  // change_flags afterwards
};

TEST(MountDisk, KeysOfTheFormAndWhatTheyLeave) {
  const auto drive_then = [](std::string typed, std::vector<int> keys) {
    return [=](ScriptedTerminal& t) {
      t.keys(typed);
      for (int k : keys) t.key(k);
    };
  };
  // Stored: drive B, device 2, change_flags No.
  for (const MountCase& c : {
           MountCase{"blank drive accepted at once", drive_then("", {key::f2}), ' ', true, ' ', 2, 1},
           MountCase{"lower-case drive typed", drive_then("c", {key::f2}), 'B', true, 'C', 2, 1},
           MountCase{"lower-case drive stored, left", drive_then("", {key::esc}), 'c', false, 'C', 2, 1},
           MountCase{"drive and device", drive_then("d12", {key::alt('f')}), 'B', true, 'D', 12, 1},
           // Over 255 the focus stays in "Device" and F2 is refused until mended.
           MountCase{"device above 255 mended", drive_then("d256", {key::f2, key::backspace, key::f2}), 'B', true, 'D',
                     26, 1},
           MountCase{"device above 255 left with Esc", drive_then("d256", {key::esc}), 'B', false, 'D', 2, 1},
           MountCase{"device typed over with a blank", drive_then("d60 ", {key::f2}), 'B', true, 'D', 60, 1},
           MountCase{"blank typed over a drive", drive_then(" ", {key::f2}), 'B', true, ' ', 2, 1},
           MountCase{"Esc after a drive and Flags Yes",
                     drive_then("e", {key::down, key::down, key::down, 'y', key::esc}), 'B', false, 'E', 2, 0},
           MountCase{"Alt+E after a drive", drive_then("f", {key::alt('e')}), 'B', false, 'F', 2, 1},
           MountCase{"right button", [](ScriptedTerminal& t) { t.keys("g").right_click(3, 3); }, 'B', false, 'G', 2, 1},
           MountCase{"Enter on Quit", drive_then("", {key::shift_tab, key::enter}), 'B', false, 'B', 2, 1},
           MountCase{"Enter on Accept", drive_then("h", {key::shift_tab, key::shift_tab, key::shift_tab, key::enter}), 'B', true,
                     'H', 2, 1},
           MountCase{"click on Accept", [](ScriptedTerminal& t) { t.keys("j").click(15, 26); }, 'B', true, 'J', 2, 1},
           MountCase{"click on Quit", [](ScriptedTerminal& t) { t.keys("k").click(15, 46); }, 'B', false, 'K', 2, 1},
       }) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.cat.entries[1].disk.set_drive_byte(c.stored_drive);
    b.cat.entries[1].disk.set_change_flags(catalogue::choice_no);
    const std::vector<std::string> files = {b.disks_path(), b.group_path(), b.area_path()};
    const Snapshot untouched(files);
    Session r;
    c.script(r.term);
    r.mount(b);
    EXPECT_EQ(r.term.remaining(), 0u);
    EXPECT_EQ(r.term.exhausted(), 0);
    EXPECT_EQ(r.ui.screen(), r.before);
    EXPECT_TRUE(b.reporter.messages.empty());

    // A form that was left leaves the disk as it was set up.
    DiskRecord expected = b.stored_disks[1];
    expected.set_drive_byte(c.accepted ? c.drive : c.stored_drive);
    expected.set_device(c.accepted ? c.device : b.stored_disks[1].device());
    expected.set_change_flags(c.accepted ? c.flags : catalogue::choice_no);
    EXPECT_EQ(b.cat.entries[1].disk, expected);
    if (!c.accepted) {
      untouched.expect_unchanged(files);
      EXPECT_EQ(label_of(b.cat.entries[1].group).size(), 49u);
      continue;
    }
    std::vector<DiskRecord> disks = b.stored_disks;
    disks[1] = expected;
    EXPECT_EQ(b.disk_file(), concat(disks));
    EXPECT_EQ(b.group_file(), Bench::groups_after(3, true));
    EXPECT_EQ(b.area_file(), Bench::areas_after(3, true, {true, true, false, c.drive, c.device}));
    EXPECT_EQ(label_of(b.cat.entries[1].group), label_of(static_cast<char>(c.drive), 3, Bench::name_after(3, true)));
  }
}

// A cancelled edit is never written: not even by the next accepted command
// that saves the catalogue.
TEST(MountDisk, WhatALeftFormChangedIsNeverSaved) {
  Bench b;
  b.cat.entries[1].disk.set_change_flags(catalogue::choice_no);
  {
    Session r;
    r.term.keys("e").key(key::down).key(key::down).key(key::down).key('y').key(key::esc);
    r.mount(b);
  }
  {
    Session r;
    r.term.key(key::f2);
    r.dismount(b, 0);  // another disk
  }
  std::vector<DiskRecord> disks = b.stored_disks;
  disks[1].set_change_flags(catalogue::choice_no);
  EXPECT_EQ(b.disk_file(), concat(disks));
  EXPECT_EQ(b.cat.entries[1].disk, disks[1]);
}

TEST(DismountDisk, KeysOfTheFormAndWhatTheyLeave) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool accepted;
    std::uint16_t names, security, flags;
  };
  for (const Case& c : {Case{"accepted at once", {key::f2}, true, 0, 0, 0},
                        Case{"all options No", {'n', key::down, 'N', key::tab, 'n', key::f2}, true, 1, 1, 1},
                        Case{"Security No by Space", {key::down, ' ', key::alt('f')}, true, 0, 1, 0},
                        Case{"left after Name No", {'n', key::esc}, false, 1, 0, 0},
                        Case{"Alt+E", {key::alt('e')}, false, 0, 0, 0}}) {
    SCOPED_TRACE(c.what);
    Bench b;
    const std::vector<std::string> files = {b.disks_path(), b.group_path(), b.area_path()};
    const Snapshot untouched(files);
    Session r;
    for (int k : c.keys) r.term.key(k);
    r.dismount(b);
    EXPECT_EQ(r.term.remaining(), 0u);
    EXPECT_EQ(r.ui.screen(), r.before);
    DiskRecord expected = b.stored_disks[1];
    if (c.accepted) {
      expected.set_change_names(c.names);
      expected.set_change_security(c.security);
      expected.set_change_flags(c.flags);
    }
    EXPECT_EQ(b.cat.entries[1].disk, expected);
    if (!c.accepted) {
      untouched.expect_unchanged(files);
      EXPECT_EQ(label_of(b.cat.entries[1].group)[0], 'B');
      continue;
    }
    std::vector<DiskRecord> disks = b.stored_disks;
    disks[1] = expected;
    EXPECT_EQ(b.disk_file(), concat(disks));
    EXPECT_EQ(b.group_file(), Bench::groups_after(3, false));
    EXPECT_EQ(b.area_file(), Bench::areas_after(3, false, {c.names == 0, c.security == 0, c.flags == 0, {}, {}}));
    EXPECT_EQ(label_of(b.cat.entries[1].group), label_of(' ', 3, Bench::name_after(3, false)));
  }
}

TEST(DismountDisk, AnOptionStoredOutsideYesAndNoShowsNoAndStaysUnlessChanged) {
  struct Case { std::vector<int> keys; std::uint16_t names, security; };
  // Esc leaves both as they were, whatever was chosen.
  for (const Case& c : {Case{{key::esc}, 7, 0xFFFF}, Case{{'y', key::esc}, 7, 0xFFFF},
                        Case{{key::down, ' ', ' ', key::esc}, 7, 0xFFFF},
                        // N selects "No" as a letter selects its choice.
                        Case{{'n', key::esc}, 7, 0xFFFF}, Case{{key::down, 'N', key::f2}, 7, 1},
                        Case{{'y', key::down, 'y', key::f2}, 0, 0}, Case{{key::f9, key::enter, key::f2}, 1, 0xFFFF},
                        Case{{key::left, key::esc}, 7, 0xFFFF}}) {
    Bench b;
    b.cat.entries[1].disk.set_change_names(7);
    b.cat.entries[1].disk.set_change_security(0xFFFF);
    Session r;
    for (int k : c.keys) r.term.key(k);
    r.dismount(b);
    ASSERT_FALSE(r.waits.empty());
    EXPECT_EQ(r.waits[0].row_text(10).substr(36, 9), "Name: No ");
    EXPECT_EQ(b.cat.entries[1].disk.change_names(), c.names);
    EXPECT_EQ(b.cat.entries[1].disk.change_security(), c.security);
  }
}

TEST(MountDisk, MissingBbsFileIsShownInABoxOverTheMainScreenUntilEnter) {
  for (bool mount : {true, false}) {
    for (bool groups_file : {true, false}) {
      Bench b;
      const std::string missing = groups_file ? b.group_path() : b.area_path();
      std::filesystem::remove(missing);
      Session r;
      r.ui.box_attrs = kit::colour_scheme;
      r.term.key(key::f2).key('x').key(key::enter);
      mount ? r.mount(b) : r.dismount(b);
      EXPECT_EQ(r.term.remaining(), 0u);
      EXPECT_EQ(r.term.exhausted(), 0);
      EXPECT_EQ(r.term.beeps(), 1);  // the 'x'
      ASSERT_FALSE(r.waits.empty());
      const kit::Screen& shown = r.waits.back();
      // The path, then the system's reason (on the next line where the
      // two do not fit one), then what was left as it was.
      const std::string line = "Unable to open " + missing + ":";
      const std::string reason = bbs::describe_errno(ENOENT) + "!";
      const std::string note = nothing_changed + ".";
      int line_row = -1, reason_row = -1, note_row = -1;
      for (int row = 0; row < 25; ++row) {
        if (shown.row_text(row).find("\xB3 " + line) != std::string::npos) line_row = row;
        if (shown.row_text(row).find(reason + " ") != std::string::npos) reason_row = row;
        if (shown.row_text(row).find("\xB3 " + note) != std::string::npos) note_row = row;
      }
      EXPECT_NE(line_row, -1) << ::testing::PrintToString(shown);
      EXPECT_TRUE(reason_row == line_row || reason_row == line_row + 1) << ::testing::PrintToString(shown);
      EXPECT_EQ(note_row, reason_row + 1) << ::testing::PrintToString(shown);
      // The main screen stands round the box.
      EXPECT_EQ(shown.row_text(0), r.before.row_text(0));
      EXPECT_EQ(shown.row_text(3), r.before.row_text(3));
      EXPECT_EQ(r.ui.screen(), r.before);
      EXPECT_EQ(r.result, "") << "no result after a failure";
    }
  }
}

// Each failure is told once, where the program tells its kind: DISKS.DAT's
// and a refusal with the catalogue's (a message box), a BBS file's in the
// failure box over the main screen.
TEST(MountDisk, EachFailureIsToldOnceAndByItsKind) {
  struct Case {
    const char* what;
    std::function<std::string(Bench&)> spoil;  // the message the failure gives
    bool as_catalogues;
  };
  const std::vector<Case> cases = {
      {"FILES.RA missing",
       [](Bench& b) {
         std::filesystem::remove(b.area_path());
         return "Unable to open " + b.area_path() + ": " + bbs::describe_errno(ENOENT);
       },
       false},
      {"a directory as DISKS.DAT",
       [](Bench& b) {
         std::filesystem::remove(b.disks_path());
         std::filesystem::create_directory(b.disks_path());
         return "Unable to open " + b.disks_path() + ": " + bbs::describe_errno(EISDIR);
       },
       true},
      {"a journal pending",
       [](Bench& b) {
         EXPECT_FALSE(apply_mount(b.cat, 2).failed());
         const std::string journal = b.files.system.file(journal_file);
         Bytes j = read_bytes(journal);
         const auto block = state_block(JournalState::pending);
         std::copy(block.begin(), block.end(), j.begin() + static_cast<std::ptrdiff_t>(journal_state_at));
         write_bytes(journal, j);
         const auto refusal = pending_refusal(b.cat);
         return refusal ? refusal->message() : std::string("no refusal");
       },
       true},
  };
  for (const Case& c : cases) {
    for (bool mount : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (mount ? ", mount" : ", dismount"));
      Bench b;
      const std::string says = c.spoil(b);
      Session r;
      Recorder catalogues, bbs_files;
      r.term.key(key::f2);
      const std::string result = mount ? mount_disk(r.ui, b.cat, catalogues, 1, bbs_files)
                                       : dismount_disk(r.ui, b.cat, catalogues, 1, bbs_files);
      EXPECT_EQ(result, "");
      const std::vector<std::string> told{says};
      EXPECT_EQ(catalogues.messages, c.as_catalogues ? told : std::vector<std::string>{});
      EXPECT_EQ(bbs_files.messages, c.as_catalogues ? std::vector<std::string>{} : told);
    }
  }
}

// An accepted form says what was done, in the command line's words; a form
// left with Esc says nothing.
TEST(MountDisk, AnAcceptedFormGivesTheResultInTheCommandLinesWords) {
  struct Case {
    const char* what;
    bool mount;
    std::vector<int> keys;
  };
  for (const Case& c : {Case{"mount", true, {'e', '7', key::f2}}, Case{"dismount", false, {key::f2}},
                        Case{"mount left", true, {'e', key::esc}}}) {
    SCOPED_TRACE(c.what);
    Bench b;
    Session r;
    for (int k : c.keys) r.term.key(k);
    const std::string name = unmarked_name(b.cat.entries[1].group.name).substr(0, group_name_shown);
    const std::string number = std::to_string(b.cat.entries[1].disk.group_number());
    c.mount ? r.mount(b) : r.dismount(b);
    if (c.keys.back() == key::esc) {
      EXPECT_EQ(r.result, "");
      continue;
    }
    std::size_t areas = 0;
    for (const bbs::AreaRecord& a : b.area_records)
      if (bbs::area_belongs_to(a, b.cat.entries[1].disk.group_number())) ++areas;
    EXPECT_EQ(r.result, (c.mount ? "mounted " : "dismounted ") + std::to_string(areas) + " area records" +
                            (c.mount ? ", drive E, device 7" : "") + ": group " + number + " \"" + name + "\"");
  }
}

}  // namespace
}  // namespace mount::test
