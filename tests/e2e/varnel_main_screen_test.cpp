// SPDX-License-Identifier: MIT
// varnel's main screen, its menu and its ending, on a real terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

namespace xterm = keys::xterm;

void expect_terminal_given_back(const PtyTerm& t) {
  EXPECT_FALSE(t.alt_screen()) << t.dump();
  EXPECT_TRUE(t.cursor().visible);
  EXPECT_EQ(t.dec_mode(1000), 0);  // mouse reporting off
  EXPECT_EQ(t.dec_mode(1), 0);     // cursor keys in normal mode
}

TEST(VarnelMainScreen, BackdropWindowBarAndStatusLineInTheirPlacesAndColours) {
  Bbs bbs;
  PtyTerm t(program(bbs));
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_TRUE(screen_is(t, main_screen()));
  EXPECT_TRUE(t.alt_screen());
  EXPECT_FALSE(t.cursor().visible);
  EXPECT_EQ(t.bells(), 0);
  ASSERT_TRUE(quits_cleanly(t));
}

TEST(VarnelMainScreen, AltGOpensTheGroupsPullDownAndEscClosesIt) {
  Bbs bbs;
  PtyTerm t(program(bbs));
  ASSERT_TRUE(at_main_screen(t));
  t.send(keys::alt('g'));
  ASSERT_TRUE(t.wait_for_text(24, 1, "Select Groups as disk designators")) << t.dump();
  Grid want = main_screen();
  menu_bar(want, 0);
  pull_down(want, 1, kGroupsMenu, 0);
  description(want, "Select Groups as disk designators");
  EXPECT_TRUE(screen_is(t, want));

  // Esc closes the pull-down and the bar together.
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_TRUE(screen_is(t, main_screen()));
  EXPECT_EQ(t.bells(), 0);
  ASSERT_TRUE(quits_cleanly(t));
}

TEST(VarnelMainScreen, F10ThenRightOnlyMovesThenDownOpensTheDisksPullDown) {
  Bbs bbs;
  PtyTerm t(program(bbs));
  ASSERT_TRUE(at_main_screen(t));
  const std::string bar_text = "Mark groups as disks, shell, quit";

  t.send(xterm::f(10));
  ASSERT_TRUE(t.wait_for_text(24, 1, bar_text)) << t.dump();
  t.wait_stable();
  Grid want = main_screen();
  menu_bar(want, 0);
  description(want, bar_text);
  EXPECT_TRUE(screen_is(t, want, "after F10"));

  t.send(xterm::right);
  ASSERT_TRUE(t.wait_for([&] { return t.cell(0, 13).attr() == 0x4F; })) << t.dump();
  t.wait_stable();
  menu_bar(want, 1);
  description(want, "Mount, dismount and their attributes");
  EXPECT_TRUE(screen_is(t, want, "after Right: nothing opened"));

  t.send(xterm::down);
  ASSERT_TRUE(t.wait_for_text(24, 1, "Place a disk online")) << t.dump();
  pull_down(want, 12, kDisksMenu, 0);
  description(want, "Place a disk online");
  EXPECT_TRUE(screen_is(t, want, "after Down"));

  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_TRUE(screen_is(t, main_screen()));
  EXPECT_EQ(t.bells(), 0);
  ASSERT_TRUE(quits_cleanly(t));
}

TEST(VarnelMainScreen, MissingGroupFileIsReportedInABoxBeforeTheStatusLine) {
  Bbs bbs;
  std::filesystem::remove(bbs.path("FGROUPS.RA"));
  // RA relative to the start directory, so that the path and its reason
  // fit one line of the box.
  const std::string ra = std::filesystem::relative(bbs.files.system.path(), bbs.files.start.path());
  PtyTerm t(program(bbs, {{"RA", ra}}));
  const std::string text = "Unable to open " + ra + "/FGROUPS.RA: No such file or directory";
  const int width = static_cast<int>(text.size()) + 4, left = 39 - width / 2, top = 12 - 5 / 2;
  ASSERT_LE(width, 80) << "temporary directory name too long for the box";
  ASSERT_TRUE(t.wait_for_text(top + 2, left + 2, text)) << t.dump();
  ASSERT_TRUE(t.wait_for_text(top + 4, left + (width - 17) / 2, " ◄─┘ to continue ")) << t.dump();

  // Over the backdrop, main_window and the bar; the status row is still
  // backdrop.
  Grid want = main_screen();
  want.fill(24, 0, 1, 80, U'░', 0x17);
  want.window(top, left, 5, width, 0x17, 0x17);
  want.text(top + 2, left + 2, text, 0x17);
  want.text(top + 4, left + (width - 17) / 2, " ◄─┘ to continue ", 0x1F);
  EXPECT_TRUE(screen_is(t, want));

  // Other keys beep; Enter closes it and the main screen works.
  t.send("x");
  ASSERT_TRUE(t.wait_for([&] { return t.bells() == 1; })) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_TRUE(screen_is(t, main_screen()));
  t.send(keys::alt('g'));
  ASSERT_TRUE(t.wait_for_text(2, 3, "Select Groups")) << t.dump();
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(quits_cleanly(t));
}

// RA unset and no group file at the root: the start-up box says RA is not
// set and what it should name, in the box the missing file would have.
TEST(VarnelMainScreen, RaUnsetIsSaidInTheStartUpBox) {
  if (std::filesystem::exists("/FGROUPS.RA")) GTEST_SKIP() << "this machine has a /FGROUPS.RA";
  Bbs bbs;
  Program p = program(bbs);
  p.env.erase("RA");
  PtyTerm t(p);
  const std::string text = "RA is not set: it should name the directory of FGROUPS.RA and FILES.RA";
  const int width = static_cast<int>(text.size()) + 4, left = 39 - width / 2, top = 12 - 5 / 2;
  ASSERT_TRUE(t.wait_for_text(top + 2, left + 2, text)) << t.dump();
  ASSERT_TRUE(t.wait_for_text(top + 4, left + (width - 17) / 2, " ◄─┘ to continue ")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(quits_cleanly(t));
}

// On a terminal taller or shorter than 25 rows the descriptions and the
// key hints stand on the last row, where the status line is, and nothing is
// left across main_window while a command's form is open.
TEST(VarnelScreenSizes, DescriptionOnTheLastRowAndNoStripeWhileAFormIsOpen) {
  for (int rows : {40, 20}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    Bbs bbs;
    Disk d;
    d.group = 3;
    d.drive = 'B';
    bbs.write_disks({d});
    Program p = program(bbs);
    p.rows = rows;
    PtyTerm t(p);
    const int last = rows - 1;
    ASSERT_TRUE(at_main_screen(t));
    EXPECT_TRUE(screen_is(t, main_screen(rows), "main screen"));

    t.send(keys::alt('d'));
    ASSERT_TRUE(t.wait_for_text(last, 1, "Place a disk online")) << t.dump();
    Grid want = main_screen(rows);
    menu_bar(want, 1);
    pull_down(want, 12, kDisksMenu, 0);
    description(want, "Place a disk online");
    EXPECT_TRUE(screen_is(t, want, "Disks pull-down"));

    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text(" Disk Selection ")) << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text("Drive: B")) << t.dump();
    t.wait_stable();
    // The last row the form's key bar in the description colour; not one
    // cell of it anywhere else.
    const std::string hint = " F2=Accept  Esc=Quit  F1=Help";
    EXPECT_EQ(t.text_at(last, 0, 80), hint + std::string(80 - hint.size(), ' '));
    for (int c = 0; c < 80; ++c) ASSERT_EQ(t.cell(last, c).attr(), 0x47) << c << "\n" << t.dump();
    for (int r = 1; r < last; ++r)
      for (int c = 0; c < 80; ++c) ASSERT_NE(t.cell(r, c).attr(), 0x47) << r << "," << c << "\n" << t.dump();
    if (rows > 25) {
      EXPECT_EQ(t.text_at(24, 3, 1), "│");
      EXPECT_EQ(t.cell(24, 10).attr(), 0x17);
    }

    t.send(keys::esc);
    ASSERT_TRUE(at_main_screen(t));
    EXPECT_TRUE(screen_is(t, main_screen(rows), "back at the main screen"));
    EXPECT_EQ(t.bells(), 0);
    ASSERT_TRUE(quits_cleanly(t));
  }
}

// The ways out: Esc and the right button at the main screen, "Quit" in the
// Groups pull-down.
struct QuitPath {
  const char* name;
  std::string keys;  // then a right click when empty
};

void PrintTo(const QuitPath& q, std::ostream* os) { *os << q.name; }

class VarnelQuits : public ::testing::TestWithParam<QuitPath> {};

TEST_P(VarnelQuits, WithStatusZeroAndTheTerminalGivenBack) {
  Bbs bbs;
  PtyTerm t(program(bbs));
  ASSERT_TRUE(at_main_screen(t));
  if (GetParam().keys.empty())
    t.click(12, 40, 3);
  else
    t.send(GetParam().keys);
  const auto st = t.wait_exit();
  ASSERT_TRUE(st) << t.dump();
  EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << "wait status " << *st;
  EXPECT_EQ(t.bells(), 0);
  expect_terminal_given_back(t);
}

INSTANTIATE_TEST_SUITE_P(Paths, VarnelQuits,
                         ::testing::Values(QuitPath{"Esc", std::string(keys::esc)}, QuitPath{"RightButton", ""},
                                           QuitPath{"QuitEntry", keys::alt('g') + "q"}),
                         [](const auto& p) { return std::string(p.param.name); });

// Mouse reporting is on unless VMOUSE is exactly "NO"; a left release on a
// bar entry opens it.
TEST(VarnelMouse, OnUnlessVmouseIsExactlyNo) {
  struct Case {
    std::optional<std::string> vmouse;
    bool on;
  };
  for (const Case& c : {Case{std::nullopt, true}, Case{"NO", false}, Case{"no", true}}) {
    SCOPED_TRACE(c.vmouse.value_or("unset"));
    Bbs bbs;
    PtyTerm t(program(bbs, {{"VMOUSE", c.vmouse}}));
    ASSERT_TRUE(at_main_screen(t));
    EXPECT_EQ(t.dec_mode(1000), c.on ? 1 : -1);
    if (c.on) {
      t.click(0, 15);
      ASSERT_TRUE(t.wait_for_text(24, 1, "Place a disk online")) << t.dump();
      Grid want = main_screen();
      menu_bar(want, 1);
      pull_down(want, 12, kDisksMenu, 0);
      description(want, "Place a disk online");
      EXPECT_TRUE(screen_is(t, want));
      t.send(keys::esc);
      ASSERT_TRUE(at_main_screen(t));
    }
    ASSERT_TRUE(quits_cleanly(t));
  }
}

}  // namespace
}  // namespace e2e::varnel
