// SPDX-License-Identifier: MIT
// What tells a newcomer what to do: the key bar on the bottom row of each
// window, the result of a mount or dismount, the failure box, F1 and the
// click on the mark column.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

namespace xterm = keys::xterm;

// The last row shows `text` from column 1, the rest blank, every cell in
// the description colour (light grey on red).
::testing::AssertionResult bottom_row_is(PtyTerm& t, const std::string& text) {
  const int last = t.rows() - 1;
  const std::string want = " " + text + std::string(80 - 1 - text.size(), ' ');
  if (!t.wait_for([&] { return t.text_at(last, 0, 80) == want; }))
    return ::testing::AssertionFailure() << "last row \"" << t.text_at(last, 0, 80) << "\"\n" << t.dump();
  for (int c = 0; c < 80; ++c)
    if (t.cell(last, c).attr() != 0x47)
      return ::testing::AssertionFailure() << "attribute at column " << c << "\n" << t.dump();
  return ::testing::AssertionSuccess();
}

// varnel on `rows` rows over the small BBS with one disk, group 3.
Program one_disk(const Bbs& bbs, int rows = 25) {
  Disk d;
  d.group = 3;
  bbs.write_disks({d});
  Program p = program(bbs);
  p.rows = rows;
  return p;
}

TEST(VarnelKeyBar, EachListFormAndBoxNamesItsKeys) {
  for (int rows : {25, 40}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    Bbs bbs;
    PtyTerm t(one_disk(bbs, rows));
    ASSERT_TRUE(at_main_screen(t));

    t.send(keys::alt('g'));
    ASSERT_TRUE(t.wait_for_text(2, 3, "Select Groups")) << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text(" File  Groups ")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "Space=Mark  Enter=Done  Esc=Leave  F1=Help"));
    t.send(keys::esc);
    ASSERT_TRUE(at_main_screen(t));

    t.send(keys::alt('d'));
    ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text(" Disk Selection ")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "Enter=Choose  Esc=Leave  F1=Help"));
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text("Drive:  ")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "F2=Accept  Esc=Quit  F1=Help"));
    t.send(std::string(keys::tab) + std::string(keys::tab));  // Device, then Name
    EXPECT_TRUE(bottom_row_is(t, "F2=Accept  Esc=Quit  F1=Help  F9=Choices"));
    t.send(xterm::f(9));
    ASSERT_TRUE(t.wait_for_text("Select Value")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "Enter=Choose  Esc=Leave  F1=Help"));
    t.send(keys::esc);
    EXPECT_TRUE(bottom_row_is(t, "F2=Accept  Esc=Quit  F1=Help  F9=Choices"));
    t.send(keys::esc);
    ASSERT_TRUE(at_main_screen(t));

    // A box: DISKS.DAT cannot be replaced while a directory stands there.
    std::filesystem::remove(bbs.path("DISKS.DAT"));
    std::filesystem::create_directory(bbs.path("DISKS.DAT"));
    t.send(keys::alt('g'));
    ASSERT_TRUE(t.wait_for_text(2, 3, "Select Groups")) << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text(" File  Groups ")) << t.dump();
    t.send(keys::esc);
    ASSERT_TRUE(t.wait_for_text("to continue")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "Enter=Continue  F1=Help"));
    t.send(keys::enter);
    ASSERT_TRUE(at_main_screen(t));
    EXPECT_EQ(t.bells(), 0);
    ASSERT_TRUE(quits_cleanly(t));
  }
}

// Alt+D, then `choose` in the Disks pull-down, Enter on the first disk.
::testing::AssertionResult first_disk(PtyTerm& t, std::string_view choose) {
  t.send(keys::alt('d'));
  if (!t.wait_for_text(2, 14, "Mount A Disk")) return ::testing::AssertionFailure() << t.dump();
  t.send(choose);
  if (!t.wait_for_text(" Disk Selection ")) return ::testing::AssertionFailure() << t.dump();
  t.send(keys::enter);
  if (!t.wait_for_text("Name:")) return ::testing::AssertionFailure() << t.dump();
  return ::testing::AssertionSuccess();
}

// The result of an accepted form stands on the bottom row, in the status
// line's colours, until the next key, which then does what it always does.
TEST(VarnelResult, AfterEachMountAndDismountUntilTheNextKey) {
  for (int rows : {25, 40}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    Bbs bbs;
    PtyTerm t(one_disk(bbs, rows));
    ASSERT_TRUE(at_main_screen(t));

    ASSERT_TRUE(first_disk(t, keys::enter));
    t.send("c");
    t.send("12");
    t.send(xterm::f(2));
    const std::string mounted = "mounted 5 area records, drive C, device 12: group 3 \"ABCDEFGHIJKLMNOPQRST\"";
    ASSERT_TRUE(shows_result(t, mounted));
    Grid want = main_screen(rows);
    result_line(want, mounted);
    EXPECT_TRUE(screen_is(t, want, "the mount's result"));
    t.send("x");  // ignored at the main screen, as ever; the result goes
    ASSERT_TRUE(at_main_screen(t));
    EXPECT_TRUE(screen_is(t, main_screen(rows), "after a key"));

    ASSERT_TRUE(first_disk(t, "d"));
    t.send(xterm::f(2));
    // The mount has cut the name to its first 20 characters.
    const std::string dismounted = "dismounted 5 area records: group 3 \"ABCDEFGHIJKLMNOPQRST\"";
    ASSERT_TRUE(shows_result(t, dismounted));
    // The next key acts: Alt+D opens the menu over the result's row.
    t.send(keys::alt('d'));
    ASSERT_TRUE(t.wait_for_text(rows - 1, 1, "Place a disk online")) << t.dump();
    t.send(keys::esc);
    ASSERT_TRUE(at_main_screen(t));

    // A form left with Esc says nothing.
    ASSERT_TRUE(first_disk(t, keys::enter));
    t.send(keys::esc);
    ASSERT_TRUE(at_main_screen(t));
    EXPECT_EQ(t.bells(), 0);
    ASSERT_TRUE(quits_cleanly(t));
  }
}

// A group named with all 40 characters: the whole result on its row at 80
// columns, the count and the drive before the name's first 20; at 50
// columns the name is cut further, and where not even a letter of it would
// fit the result comes in a box and the row keeps its keys.
TEST(VarnelResult, FitsItsRowWithTheCountWhateverTheNameAndWidth) {
  const std::string forty = "Shareware CD-ROM Volume 1: the big list!";
  struct Case {
    int cols;
    std::string row;  // the bottom row from column 1; empty: a box
  } const cases[] = {
      {80, "mounted 5 area records, drive C, device 12: group 3 \"Shareware CD-ROM Vol\""},
      {60, "mounted 5 area records, drive C, device 12: group 3 \"Shar\""},
      {50, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " columns");
    Bbs bbs;
    bbs.groups[2] = testing_support::make_group(forty);
    testing_support::write_bytes(bbs.path("FGROUPS.RA"), file_of(bbs.groups));
    Program p = one_disk(bbs);
    p.cols = c.cols;
    PtyTerm t(p);
    ASSERT_TRUE(at_main_screen(t));
    ASSERT_TRUE(first_disk(t, keys::enter));
    t.send("c");
    t.send("12");
    t.send(xterm::f(2));
    if (!c.row.empty()) {
      const std::string want = " " + c.row + std::string(static_cast<std::size_t>(c.cols) - 1 - c.row.size(), ' ');
      EXPECT_TRUE(t.wait_for([&] { return t.text_at(t.rows() - 1, 0, c.cols) == want; }))
          << "bottom row \"" << t.text_at(t.rows() - 1, 0, c.cols) << "\"\n" << t.dump();
    } else {
      const std::string full = "mounted 5 area records, drive C, device 12: group 3 \"Shareware CD-ROM Vol\"";
      ASSERT_TRUE(t.wait_for_text(full.substr(0, 30))) << t.dump();
      t.send(keys::enter);
      ASSERT_TRUE(at_main_screen(t));
    }
    ASSERT_TRUE(quits_cleanly(t));
  }
}

// An immutable FILES.RA at F2: the box names the file and the reason, in
// the system's words; nothing is written.
TEST(VarnelResult, AFailedMountSaysWhyTheFileCouldNotBeOpened) {
  Bbs bbs;
  PtyTerm t(one_disk(bbs));
  const Bytes before = bbs.read("FILES.RA");
  const Immutable locked(bbs.path("FILES.RA"));
  if (!locked.set()) GTEST_SKIP() << "cannot make a file immutable here";
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(first_disk(t, keys::enter));
  t.send(xterm::f(2));
  ASSERT_TRUE(t.wait_for_text("Unable to open " + bbs.path("FILES.RA") + ":")) << t.dump();
  ASSERT_TRUE(t.wait_for_text("permitted!")) << t.dump();  // "Operation not permitted", on one line or two
  ASSERT_TRUE(t.wait_for_text("FGROUPS.RA, FILES.RA and DISKS.DAT were left as they were.")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(quits_cleanly(t));
  EXPECT_EQ(bbs.read("FILES.RA"), before);
}

// A BBS file that cannot be opened: its failure text in a box over the main
// screen, then the main screen with its status line and no result.
TEST(VarnelResult, AFailedMountOrDismountIsShownInABoxOverTheMainScreen) {
  for (bool mounting : {true, false}) {
    for (const char* file : {"FGROUPS.RA", "FILES.RA"}) {
      SCOPED_TRACE(std::string(mounting ? "mount, " : "dismount, ") + file);
      Bbs bbs;
      PtyTerm t(one_disk(bbs));
      ASSERT_TRUE(at_main_screen(t));
      ASSERT_TRUE(first_disk(t, mounting ? keys::enter : "d"));
      std::filesystem::remove(bbs.path(file));
      t.send(xterm::f(2));
      // The path, then the system's reason, on the next line where the two
      // do not fit one.
      const std::string text = "Unable to open " + bbs.path(file) + ":";
      ASSERT_TRUE(t.wait_for_text(text)) << t.dump();
      ASSERT_TRUE(t.wait_for_text("directory!")) << t.dump();  // "No such file or directory"
      ASSERT_TRUE(t.wait_for_text("to continue")) << t.dump();
      t.wait_stable();
      const Place at = find_text(t, text);
      EXPECT_EQ(t.text_at(at.row, at.col - 2, 1), "│");
      // Round the box the main screen stands: the bar, main_window's frame,
      // the key bar.
      EXPECT_EQ(t.text_at(0, 1, 8), " Groups ");
      EXPECT_EQ(t.text_at(0, 12, 7), " Disks ");
      EXPECT_EQ(t.text_at(3, 3, 1), "┌");
      EXPECT_TRUE(bottom_row_is(t, "Enter=Continue  F1=Help"));
      t.send(keys::enter);
      ASSERT_TRUE(at_main_screen(t));
      EXPECT_TRUE(screen_is(t, main_screen(), "no result after a failure"));
      ASSERT_TRUE(quits_cleanly(t));
    }
  }
}

// A left click on the mark column of " File  Groups " switches that
// group's mark and the list stays; a click on the rest of a line ends it.
TEST(VarnelMouse, AClickOnTheMarkColumnMarksAGroup) {
  Bbs bbs;
  PtyTerm t(one_disk(bbs));
  ASSERT_TRUE(at_main_screen(t));
  t.send(keys::alt('g'));
  ASSERT_TRUE(t.wait_for_text(2, 3, "Select Groups")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(" File  Groups ")) << t.dump();
  t.wait_stable();
  const Place first = find_text(t, "1) ");
  ASSERT_TRUE(first) << t.dump();
  int frame = first.col;
  while (frame > 0 && t.text_at(first.row, frame, 1) != "│") --frame;
  const int mark = frame + 2;
  ASSERT_EQ(t.text_at(first.row, mark, 1), " ") << t.dump();
  t.click(first.row, mark);
  ASSERT_TRUE(t.wait_for_text(first.row, mark, "√")) << t.dump();
  // The lines are groups 1, 3 and 4; group 3 is a disk.
  t.click(first.row + 1, mark);
  ASSERT_TRUE(t.wait_for_text(first.row + 1, mark, " ")) << t.dump();
  t.click(first.row + 1, mark);
  ASSERT_TRUE(t.wait_for_text(first.row + 1, mark, "√")) << t.dump();
  EXPECT_TRUE(t.wait_for_text(" File  Groups ")) << "the list stays";
  t.click(first.row + 2, first.col + 4);  // on group 4's name: the list ends
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_EQ(bbs.read("DISKS.DAT").size(), 2u * 105) << "groups 1 and 3 are disks";
  EXPECT_EQ(t.bells(), 0);
  ASSERT_TRUE(quits_cleanly(t));
}

// F1 in each kind of window: the box of its keys, Esc or Enter closes it,
// and the window is as it was.
TEST(VarnelHelp, F1InEachKindOfWindow) {
  struct Window {
    const char* name;
    std::vector<std::string> reach;  // keys from the main screen, each waited on
    std::string shown;               // text that says the window is open
    std::string title;               // the help box's first line
    std::string leave;               // back to the main screen
  };
  const std::string enter(keys::enter), esc(keys::esc);
  const std::vector<Window> windows = {
      {"main screen", {}, std::string(kStatusText), "Keys: main screen", ""},
      {"menu bar", {std::string(xterm::f(10))}, "Mark groups as disks", "Keys: menu bar", esc},
      {"pull-down", {keys::alt('d')}, "Mount A Disk", "Keys: pull-down", esc},
      {"group list", {keys::alt('g'), enter}, " File  Groups ", "Keys: File  Groups", esc},
      {"disk list", {keys::alt('d'), enter}, " Disk Selection ", "Keys: Disk Selection and the F9 list", esc},
      {"form", {keys::alt('d'), enter, enter}, "Drive:", "Keys: mount and dismount forms", esc},
      {"attribute form", {keys::alt('d'), "n", enter}, "Download:", "Keys: attribute forms", esc},
      {"F9 list", {keys::alt('d'), enter, enter, std::string(keys::tab) + std::string(keys::tab), std::string(xterm::f(9))},
       "Select Value", "Keys: Disk Selection and the F9 list", esc + esc},
      {"About box", {keys::alt('a'), enter}, "to continue", "Keys: message and About boxes", enter},
  };
  Bbs bbs;
  PtyTerm t(one_disk(bbs));
  ASSERT_TRUE(at_main_screen(t));
  for (const Window& w : windows) {
    for (const std::string& closing : {esc, enter}) {
      SCOPED_TRACE(std::string(w.name) + (closing == esc ? ", Esc" : ", Enter"));
      for (const std::string& k : w.reach) {
        t.send(k);
        t.wait_stable();
      }
      ASSERT_TRUE(t.wait_for_text(w.shown)) << t.dump();
      t.wait_stable();
      const Grid before = Grid::of(t);
      t.send(xterm::f(1));
      ASSERT_TRUE(t.wait_for_text(w.title)) << t.dump();
      EXPECT_TRUE(t.wait_for_text("F1 shows the keys of the window in hand")) << t.dump();
      // Its shadow black, as every other box's, wherever the box falls.
      t.wait_stable();
      const Place bottom = find_text(t, " to continue ");
      ASSERT_TRUE(bottom) << t.dump();
      const std::string row = t.row_text(bottom.row);
      const std::size_t corner_bytes = row.rfind("┘");
      ASSERT_NE(corner_bytes, std::string::npos) << t.dump();
      int corner = 0;  // in cells: the row's characters up to the corner
      for (std::size_t i = 0; i < corner_bytes; ++i) corner += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
      for (const Place& shade : {Place{bottom.row, corner + 1}, Place{bottom.row + 1, corner + 1}, Place{bottom.row + 1, corner}})
        EXPECT_EQ(t.cell(shade.row, shade.col).pc_bg(), 0) << "shadow at " << shade.row << "," << shade.col << "\n" << t.dump();
      // The main screen's says the way through, the attribute form's how
      // its flags are typed (and nothing of Yes/No fields it has not).
      if (w.title == "Keys: main screen") {
        EXPECT_TRUE(t.wait_for_text("The way through: mark the groups that are disks (Alt+G")) << t.dump();
        EXPECT_TRUE(t.wait_for_text("Enter on the disk, its drive letter and device, F2")) << t.dump();
      }
      if (w.title == "Keys: attribute forms") {
        EXPECT_TRUE(t.wait_for_text("a flag is X when set and a dash when clear")) << t.dump();
        EXPECT_EQ(t.screen_text().find("Yes/No"), std::string::npos) << t.dump();
      }
      t.send(closing);
      EXPECT_TRUE(t.wait_for([&] { return Grid::of(t).same_as(before); })) << t.dump();
      if (!w.leave.empty()) t.send(w.leave);
      ASSERT_TRUE(at_main_screen(t));
      t.wait_stable();
    }
  }
  EXPECT_EQ(t.bells(), 0);
  ASSERT_TRUE(quits_cleanly(t));
}

}  // namespace
}  // namespace e2e::varnel
