// SPDX-License-Identifier: MIT
// The DOS shell and the About box in the running program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

// An interpreter stand-in: notes its argument count and a variable of the
// environment it was given in <itself>.ran, then exits.
std::string write_interpreter(const Bbs& bbs, const std::string& name) {
  // Any name but DISKS.DAT resolves into the system directory, so the script and its .ran file lie
  // side by side there.
  const std::string path = bbs.path(name);
  // The unnamed stream closes at the end of this statement, so the script is fully written before
  // it is made executable and run. $0 and $# are left for sh to expand at run time.
  std::ofstream(path) << "#!/bin/sh\necho \"$# $VARNEL_E2E_MARK\" > \"$0.ran\"\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// An unopenable file gives nullopt, which stays distinct from an empty file.
std::optional<std::string> contents(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class Comspec { unset, missing, own_script };

struct ShellCase {
  const char* name;
  Comspec comspec;
  bool comspec_runs;  // else SHELL's program runs
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

class VarnelDosShell : public ::testing::TestWithParam<ShellCase> {};

TEST_P(VarnelDosShell, RunsTheInterpreterAndPutsTheScreenBackCellForCell) {
  const ShellCase& c = GetParam();
  Bbs bbs;
  // Both scripts exist in each case, so the one that should stay idle could have run and its
  // missing .ran file means something.
  const std::string shell = write_interpreter(bbs, "shell-script");
  const std::string comspec = write_interpreter(bbs, "comspec-script");
  std::optional<std::string> comspec_value;
  if (c.comspec == Comspec::missing) comspec_value = bbs.path("no-such-dir/COMMAND.COM");
  if (c.comspec == Comspec::own_script) comspec_value = comspec;
  PtyTerm t(program(bbs, {{"SHELL", shell}, {"COMSPEC", comspec_value}, {"VARNEL_E2E_MARK", "passed on"}}));
  ASSERT_TRUE(at_main_screen(t));
  t.wait_stable();
  const Grid before = Grid::of(t);
  const CursorState cursor_before = t.cursor();
  // Marks where the output of the shell round trip begins, so that the search for the sequence
  // leaving the alternate screen can't match anything sent earlier.
  const std::size_t output_before = t.output_size();

  t.send(keys::alt('g'));
  // Entries start at row 2, two columns right of the bar entry's column: "DOS Shell" has index 2
  // under column 1, hence row 4, column 3.
  ASSERT_TRUE(t.wait_for_text(4, 3, "DOS Shell")) << t.dump();
  t.send("d");
  const std::string ran = (c.comspec_runs ? comspec : shell) + ".ran";
  const std::string idle = (c.comspec_runs ? shell : comspec) + ".ran";
  // The redirection creates the file before echo fills it, so its existence doesn't prove the text
  // is there; the contents are read only once the main screen is back as well.
  ASSERT_TRUE(t.wait_for([&] { return testing_support::file_exists(ran); })) << t.dump();
  ASSERT_TRUE(t.wait_for([&] { return t.alt_screen() && t.text_at(24, 1, 21) == kStatusText; })) << t.dump();

  EXPECT_EQ(contents(ran), "0 passed on\n");  // no arguments, our environment
  EXPECT_FALSE(testing_support::file_exists(idle));
  // The interpreter had the terminal in its normal state.
  EXPECT_NE(t.raw_output().find("\x1b[?1049l", output_before), std::string::npos);
  EXPECT_TRUE(screen_is(t, before));
  EXPECT_EQ(t.cursor().visible, cursor_before.visible);
  EXPECT_EQ(t.bells(), 0);
  ASSERT_TRUE(quits_cleanly(t));
}

// The interpreter gets a cleared screen with its text from the top, not
// the lines that stood there before varnel started.
TEST(VarnelDosShellScreen, StartsAtTheTopOfACleanScreen) {
  Bbs bbs;
  const std::string go = bbs.path("go");
  const std::string script = bbs.path("waiting-shell");
  std::ofstream(script) << "#!/bin/sh\necho in the shell\nwhile [ ! -e '" << go << "' ]; do sleep 0.05; done\n";
  ::chmod(script.c_str(), 0755);
  Program p = program(bbs, {{"COMSPEC", script}});
  // Lines on the terminal before varnel starts, the cursor below them.
  p.argv = {"/bin/sh", "-c", "i=0; while [ $i -lt 12 ]; do echo before varnel; i=$((i+1)); done; exec \"$0\"",
            E2E_VARNEL};
  PtyTerm t(p);
  ASSERT_TRUE(at_main_screen(t));
  t.send(keys::alt('g'));
  ASSERT_TRUE(t.wait_for_text(4, 3, "DOS Shell")) << t.dump();
  t.send("d");
  ASSERT_TRUE(t.wait_for_text(1, 0, "in the shell")) << t.dump();
  EXPECT_FALSE(t.alt_screen());
  EXPECT_EQ(t.text_at(0, 0, 30), "Type exit to return to varnel.");
  EXPECT_EQ(t.screen_text().find("before varnel"), std::string::npos) << t.dump();
  testing_support::write_bytes(go, {});
  ASSERT_TRUE(t.wait_for([&] { return t.alt_screen() && t.text_at(24, 1, 21) == kStatusText; })) << t.dump();
  ASSERT_TRUE(quits_cleanly(t));
}

INSTANTIATE_TEST_SUITE_P(
    Interpreters, VarnelDosShell,
    ::testing::Values(ShellCase{"ComspecUnsetShellRuns", Comspec::unset, false},
                      ShellCase{"ComspecMissingShellRuns", Comspec::missing, false},
                      ShellCase{"ComspecRunsBeforeShell", Comspec::own_script, true}),
    [](const auto& p) { return std::string(p.param.name); });

struct Closer {
  const char* name;
  bool right_click;
  // Used only when right_click is false.
  std::string_view key;
};

void PrintTo(const Closer& c, std::ostream* os) { *os << c.name; }

class VarnelAbout : public ::testing::TestWithParam<Closer> {};

TEST_P(VarnelAbout, ShowsNameAndVersionBeepsOnOtherKeysAndCloses) {
  Bbs bbs;
  PtyTerm t(program(bbs));
  ASSERT_TRUE(at_main_screen(t));
  t.wait_stable();
  const Grid before = Grid::of(t);

  // Alt+A only highlights "About"; Enter shows the box.
  t.send(keys::alt('a'));
  ASSERT_TRUE(t.wait_for_text(24, 1, "Version and information")) << t.dump();
  t.wait_stable();
  // Checked before Enter is sent, so that a box opened by Alt+A alone fails the test.
  EXPECT_FALSE(find_text(t, "The Varnel!")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text("Version 1.00  06-26-93")) << t.dump();
  t.wait_stable();

  // Sixteen rows from row 4 (centred), as wide as the longest line plus 4,
  // the lines from the third column inside it.
  int left = 0;
  while (left < 80 && t.cell(4, left).ch() != U'┌') ++left;
  ASSERT_LT(left, 80) << t.dump();
  int right = left + 1;
  while (right < 80 && t.cell(4, right).ch() == U'─') ++right;
  ASSERT_EQ(t.cell(4, right).ch(), U'┐') << t.dump();
  const int width = right - left + 1;
  // A width of 26 would give left 26 and right 51, leaving 26 columns free on the left and 28 on
  // the right.
  EXPECT_EQ(left, 39 - width / 2);
  EXPECT_EQ(t.cell(19, left).ch(), U'└') << t.dump();
  EXPECT_EQ(t.cell(19, right).ch(), U'┘');
  EXPECT_EQ(t.text_at(6, left, 18), "│      The Varnel!") << t.dump();
  EXPECT_EQ(t.text_at(7, left, 24), "│ Version 1.00  06-26-93") << t.dump();
  for (int c = left + 1; c < left + 18; ++c) EXPECT_EQ(t.cell(6, c).attr(), 0x17) << c;
  int longest = 0;
  // Rows 5 to 18 lie between the borders. Each line is read with its left margin cell, which the
  // "- 1" takes off again: " Version 1.00  06-26-93" is 23 cells and counts as 22. A blank row
  // yields -1 and leaves the maximum alone.
  for (int r = 5; r < 19; ++r) {
    std::u32string line = u32(t.text_at(r, left + 1, width - 2));
    while (!line.empty() && line.back() == U' ') line.pop_back();
    longest = std::max(longest, static_cast<int>(line.size()) - 1);
  }
  // Two border columns plus one blank margin on either side.
  EXPECT_EQ(width, longest + 4);
  // The prompt sits in the bottom border; when the spare width is odd, the extra column falls to
  // its right.
  EXPECT_EQ(t.text_at(19, left + (width - 17) / 2, 17), " ◄─┘ to continue ");

  t.send("x");
  // Waiting for each beep before sending the next key ties one beep to one key.
  ASSERT_TRUE(t.wait_for([&] { return t.bells() == 1; })) << t.dump();
  t.send(" ");
  ASSERT_TRUE(t.wait_for([&] { return t.bells() == 2; })) << t.dump();
  t.send(keys::xterm::down);
  ASSERT_TRUE(t.wait_for([&] { return t.bells() == 3; })) << t.dump();
  EXPECT_TRUE(find_text(t, "Version 1.00  06-26-93")) << t.dump();

  const Closer& closer = GetParam();
  if (closer.right_click)
    t.click(12, 40, 3);
  else
    t.send(closer.key);
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_TRUE(screen_is(t, before));
  // Still three: closing the box must not beep.
  EXPECT_EQ(t.bells(), 3);
  ASSERT_TRUE(quits_cleanly(t));
}

INSTANTIATE_TEST_SUITE_P(Closers, VarnelAbout,
                         ::testing::Values(Closer{"Enter", false, keys::enter}, Closer{"Esc", false, keys::esc},
                                           Closer{"RightButton", true, {}}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e::varnel
