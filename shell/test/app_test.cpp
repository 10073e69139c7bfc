// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "kit/testing/golden.h"
#include "kit/testing/scripted_terminal.h"
#include "shell/app.h"
#include "shell/menu_bar.h"
#include "testing/fixtures.h"
#include "testing/small_bbs.h"
#include "testing/temp_dir.h"

namespace shell {
namespace {

using kit::testing::ScriptedTerminal;
using testing_support::file_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

// The small BBS the other tests share, without DISKS.DAT, and without
// FGROUPS.RA when asked.
struct Bbs {
  testing_support::SmallBbs files{false};
  const TempDir& ra = files.system;
  const TempDir& start = files.start;
  explicit Bbs(bool with_groups = true) {
    if (!with_groups) std::filesystem::remove(files.groups_path());
  }
  // What the program would find: $RA set to it, started in `start`.
  Environment environment() const { return Environment{start.path(), ra.path(), {}, {}}; }
};

// Runs start-up and the main loop over a script; keeps every waiting frame.
struct Session {
  // Held by reference, so the Bbs has to outlive the Session; the tests declare it first for that
  // reason.
  const Bbs& dirs;
  ScriptedTerminal term;
  std::vector<kit::Screen> frames;
  // Builds a terminal of 25 rows by 80 columns. A test queues its events on `term` between
  // construction and go().
  explicit Session(const Bbs& b, bool colour = true) : dirs(b), term(25, 80, colour) {
    // The callback holds `this`, so a Session must stay where it was built. Each frame is a copy,
    // so later drawing cannot alter it. Frame 0 is the screen before the first event is read, and
    // frame n the screen after n events.
    term.on_wait = [this](const kit::Screen& s, int) { frames.push_back(s); };
  }
  // Takes a fresh Ui and catalogue through start-up, the main menu and shut-down, in that order.
  // The events must be queued beforehand, since nothing can be added once the loop runs.
  void go() {
    kit::Ui ui(term);
    catalogue::Catalogue cat;
    App app(ui, cat, dirs.environment());
    app.start_up();
    app.run_main_menu();
    app.shut_down();
    // Copied after shut-down and before `ui` goes out of scope, so it holds what the user is left
    // with.
    final_screen = ui.screen();
  }
  kit::Screen final_screen;
};

// No event is queued, so the front frame is the main screen before any input has touched it.
TEST(MainScreen, LooksRightInColourAndMonochrome) {
  for (bool colour : {true, false}) {
    Bbs bbs;
    Session run(bbs, colour);
    run.go();
    ASSERT_FALSE(run.frames.empty());
    const kit::Screen& s = run.frames.front();
    const std::uint8_t normal = colour ? 0x17 : 0x07;
    EXPECT_EQ(s.at(1, 0).ch, 0xB0);
    EXPECT_EQ(s.at(1, 0).attr, normal);
    EXPECT_EQ(s.at(3, 3).ch, 0xDA);
    // This cell lies four in from the bottom and right edges: 25 - 4 = 21 and 80 - 4 = 76. The
    // resize test checks the same rule at other sizes.
    EXPECT_EQ(s.at(21, 76).ch, 0xD9);
    EXPECT_EQ(s.at(10, 40).ch, ' ');
    EXPECT_EQ(s.row_text(24).substr(0, 23), " <F10=Menu> <Esc=Quit> ");
    // The bottom row has the same attribute in both modes, while the two cells of row 0 checked
    // next depend on `colour`.
    EXPECT_EQ(s.at(24, 60).attr, 0x70);
    EXPECT_EQ(s.at(0, 4).attr, colour ? 0x71 : 0x07);
    EXPECT_EQ(s.at(0, 2).attr, colour ? 0x74 : 0x0F);
    EXPECT_FALSE(s.cursor.visible);
    EXPECT_TRUE(kit::testing::matches_golden(
        s, colour ? "shell/test/golden/main_colour.screen" : "shell/test/golden/main_mono.screen"));
  }
}

TEST(MainScreen, EscAndRightButtonQuitAtOnce) {
  for (kit::Event ev : {kit::Event::of_key(kit::key::esc), kit::Event::right_click(12, 40)}) {
    Bbs bbs;
    Session run(bbs);
    run.term.event(ev).keys("x");  // never read
    run.go();
    // Two events were queued and one is left, so the first alone ended the loop.
    EXPECT_EQ(run.term.remaining(), 1u);
    EXPECT_EQ(run.term.beeps(), 0);
    // Shut-down leaves a cleared screen with the cursor home and shown.
    EXPECT_EQ(run.final_screen.row_text(0), std::string(80, ' '));
    // The cell under the right click is checked as well, so neither backdrop nor window may remain
    // there.
    EXPECT_EQ(run.final_screen.at(12, 40).attr, 0x07);
    EXPECT_EQ(run.final_screen.cursor, (kit::Cursor{0, 0, true}));
  }
}

// Plain letters, Enter, an arrow, a function key and an Alt letter with no menu must all leave the
// main screen as it is and make no sound.
TEST(MainScreen, OtherKeysAreIgnoredWithoutABeep) {
  Bbs bbs;
  Session run(bbs);
  for (int k : {int('x'), int('g'), kit::key::enter, kit::key::down, kit::key::f2, kit::key::alt('z')})
    run.term.key(k);
  run.term.key(kit::key::esc);
  run.go();
  EXPECT_EQ(run.term.beeps(), 0);
  // Six ignored keys and the closing Esc make seven waits, hence seven frames.
  ASSERT_EQ(run.frames.size(), 7u);
  for (const kit::Screen& f : run.frames) EXPECT_EQ(f, run.frames.front());
}

// Six events give six frames: 0 the main screen at 25 by 80, 1 after the resize to 30 by 100, 2
// the open menu, 3 the group list, 4 the list after the resize to 20 by 60, 5 the main screen
// again. The last Esc then quits.
TEST(MainScreen, IsLaidOutAgainAtTheNewSizeAfterAResize) {
  Bbs bbs;
  Session run(bbs);
  // At the main screen, and while the group list is open: the list stays
  // where it was, and the main screen takes the new size once it closes.
  run.term.resize_to(30, 100).key(kit::key::alt('g')).key(kit::key::enter).resize_to(20, 60).key(kit::key::esc)
      .key(kit::key::esc);
  run.go();
  ASSERT_EQ(run.frames.size(), 6u);
  const kit::Screen& big = run.frames[1];
  ASSERT_EQ(big.rows(), 30);
  ASSERT_EQ(big.cols(), 100);
  EXPECT_EQ(big.at(3, 3).ch, 0xDA);
  // Four in from the new edges: 30 - 4 = 26 and 100 - 4 = 96.
  EXPECT_EQ(big.at(26, 96).ch, 0xD9);
  EXPECT_EQ(big.at(29, 99).ch, ' ');
  EXPECT_EQ(big.row_text(29).substr(1, 21), "<F10=Menu> <Esc=Quit>");
  // Row 28 lies between the window's last row, 26, and the status line on row 29, so the backdrop
  // has to show there.
  EXPECT_EQ(big.at(28, 50).ch, 0xB0);

  const kit::Screen& list_open = run.frames[3];
  EXPECT_EQ(list_open.rows(), 30) << "an open window keeps its screen";
  // The second resize arrives between these two frames, and the open list must not change by a
  // single cell.
  EXPECT_EQ(run.frames[4], list_open);

  const kit::Screen& small = run.frames[5];
  // Closing the list is what brings in the size that arrived while it was open.
  ASSERT_EQ(small.rows(), 20);
  ASSERT_EQ(small.cols(), 60);
  // The same rule at the small size: 20 - 4 = 16 and 60 - 4 = 56.
  EXPECT_EQ(small.at(16, 56).ch, 0xD9);
  EXPECT_EQ(small.row_text(19).substr(1, 21), "<F10=Menu> <Esc=Quit>");
}

TEST(MainScreen, MissingGroupFileIsReportedOverTheBackdropBeforeAnyStatusLine) {
  Bbs bbs(false);
  Session run(bbs);
  // Enter closes the message and Esc then quits from the main screen.
  run.term.key(kit::key::enter).key(kit::key::esc);
  run.go();
  ASSERT_GE(run.frames.size(), 2u);
  const kit::Screen& box = run.frames[0];
  bool found = false;
  // The search goes row by row, so the message may stand on any row but has to fit whole on one.
  for (int r = 0; r < 25; ++r)
    if (box.row_text(r).find("Unable to open " + bbs.ra.file("FGROUPS.RA")) != std::string::npos) found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(box.at(24, 5).ch, 0xB0) << "no status line yet";
  EXPECT_EQ(run.frames[1].row_text(24).substr(1, 21), "<F10=Menu> <Esc=Quit>");
}

TEST(Dispatch, GroupSelectionSavesHoweverItIsLeft) {
  Bbs bbs;
  Session run(bbs);
  // Alt+G, Enter on "Select Groups", Space on the first group, Esc.
  run.term.key(kit::key::alt('g')).key(kit::key::enter).key(' ').key(kit::key::esc).key(kit::key::esc);
  run.go();
  const auto bytes = read_bytes(bbs.start.file("DISKS.DAT"));
  // The Bbs starts without a DISKS.DAT, so these 105 bytes were written by this run, although the
  // list was left with Esc.
  ASSERT_EQ(bytes.size(), 105u);
  EXPECT_EQ(bytes[0], 1);  // group number 1
  EXPECT_EQ(bytes[2], ' ');
}

TEST(Dispatch, NothingIsSavedWhenNoGroupWasLoaded) {
  Bbs bbs(false);
  // Filled with one value before the run, so a save with any other content shows up in the
  // comparison at the end.
  const std::vector<std::uint8_t> stored(105, 7);
  write_bytes(bbs.start.file("DISKS.DAT"), stored);
  Session run(bbs);
  run.term.key(kit::key::enter);  // the message box
  run.term.key(kit::key::alt('g')).key(kit::key::enter).key(kit::key::esc);
  run.go();
  EXPECT_EQ(read_bytes(bbs.start.file("DISKS.DAT")), stored);
}

TEST(Dispatch, QuitEntryEndsTheProgram) {
  Bbs bbs;
  Session run(bbs);
  // Alt+G opens the menu and "q" picks its quit entry. The "x" behind it must still be unread when
  // the program ends.
  run.term.key(kit::key::alt('g')).keys("q").keys("x");
  run.go();
  EXPECT_EQ(run.term.remaining(), 1u);
}

TEST(Dispatch, DiskCommandsWithoutDisksReturnAtOnce) {
  Bbs bbs;
  Session run(bbs);
  run.term.key(kit::key::alt('d')).keys("m").key(kit::key::esc);
  run.go();
  EXPECT_EQ(run.term.beeps(), 0);
  ASSERT_EQ(run.frames.size(), 3u);
  // Frame 0 is the main screen and frame 1 the open menu. Frame 2 matching frame 0 shows that the
  // command came back without opening anything.
  EXPECT_EQ(run.frames[2], run.frames[0]);
}

// Where a media file exists, the disk list says which medium is mounted
// now: the root always is, a point that does not exist never; a disk in no
// line and a list without a media file get nothing.
TEST(Dispatch, TheDiskListTellsWhetherEachMediumIsMounted) {
  for (const bool with_media : {true, false}) {
    Bbs bbs(true);
    write_bytes(bbs.start.file("DISKS.DAT"), testing_support::SmallBbs::disks_before());
    if (with_media) {
      const std::string text = "1 path=/ E\n3 path=/no/such/point F\n";
      write_bytes(bbs.start.file("MEDIA.CFG"), std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    Session run(bbs);
    run.term.key(kit::key::alt('d')).keys("m").key(kit::key::esc).key(kit::key::esc);
    run.go();
    ASSERT_GE(run.frames.size(), 3u);
    std::string list;
    for (int row = 0; row < 25; ++row) list += run.frames[2].row_text(row) + "\n";
    SCOPED_TRACE(list);
    EXPECT_EQ(list.find("Alpha") != std::string::npos, true);
    const auto line_of = [&](const std::string& part) {
      const auto at = list.find(part);
      return at == std::string::npos ? std::string() : list.substr(list.rfind('\n', at) + 1, list.find('\n', at) - list.rfind('\n', at) - 1);
    };
    EXPECT_EQ(line_of("1) ").find("[medium]") != std::string::npos, with_media);
    EXPECT_EQ(line_of("3) ").find("[no medium]") != std::string::npos, with_media);
    EXPECT_EQ(line_of("4) ").find("medium"), std::string::npos);
  }
}

TEST(About, ShowsNameAndVersionAndClosesOnEnterOrEscOnly) {
  // Each closing key gets its own run. The frames are 0 the main screen, 1 the menu, 2 the box, 3
  // the box after "x", and 4 the main screen again.
  for (int closer : {kit::key::enter, kit::key::esc}) {
    Bbs bbs;
    Session run(bbs);
    run.term.key(kit::key::alt('a')).key(kit::key::enter).keys("x").key(closer).key(kit::key::esc);
    run.go();
    ASSERT_EQ(run.frames.size(), 5u);
    const kit::Screen& box = run.frames[2];
    std::string all;
    // The line break after each row keeps a match from running over from one row into the next.
    for (int r = 0; r < 25; ++r) all += box.row_text(r) + "\n";
    EXPECT_NE(all.find("     The Varnel!"), std::string::npos);
    EXPECT_NE(all.find("Version 1.00  06-26-93"), std::string::npos);
    EXPECT_EQ(run.frames[3], box) << "other keys leave the box open";
    // The single beep belongs to "x"; the closing key makes none.
    EXPECT_EQ(run.term.beeps(), 1);
    EXPECT_EQ(run.frames[4], run.frames[0]);
  }
}

}  // namespace
}  // namespace shell
