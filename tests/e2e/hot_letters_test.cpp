// SPDX-License-Identifier: MIT
// Hot letters in bright white (the push buttons' and those of the
// highlighted bar and pull-down entries) next to light grey: where the
// terminal's own colours show the two near alike (8 and 16 colours,
// VPALETTE=TERMINAL) they are underlined as well (reversed on the Linux
// console, which cannot underline in colour), and the buttons' letters
// are red on grey there; the VGA palette on 256 colours keeps the look of
// the PC. Read from the attributes the terminal was sent.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "tests/e2e/harness.h"
#include "tests/e2e/probe.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

using Position = std::pair<int, int>;

// The second cue: none, the underline, or reverse where the terminal
// cannot underline in colour (the Linux console).
enum class Cue { none, underline, reverse };

struct Palette {
  const char* name;
  const char* term;
  const char* vpalette;  // nullptr: unset
  Cue cue;
  int button_hot;  // the buttons' hot letters, as a PC attribute
};

void PrintTo(const Palette& p, std::ostream* os) { *os << p.name; }

// Every cell of the screen with the cue (none has it without).
std::set<Position> cued(const PtyTerm& t, Cue cue) {
  std::set<Position> out;
  for (int r = 0; r < t.rows(); ++r)
    for (int c = 0; c < t.cols(); ++c) {
      const Cell cell = t.cell(r, c);
      if (cell.underline || (cue == Cue::reverse && cell.reverse)) out.insert({r, c});
    }
  return out;
}

::testing::AssertionResult cued_are(PtyTerm& t, Cue cue, const std::set<Position>& hot) {
  const std::set<Position> want = cue == Cue::none ? std::set<Position>{} : hot;
  if (t.wait_for([&] { return cued(t, cue) == want; }, 1000ms)) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "with the cue:";
  for (const Position& p : cued(t, cue)) failure << " (" << p.first << "," << p.second << ")";
  failure << "; want:";
  for (const Position& p : want) failure << " (" << p.first << "," << p.second << ")";
  return failure << "\n" << t.dump();
}

class HotLetters : public ::testing::TestWithParam<Palette> {};

TEST_P(HotLetters, InBrightWhiteGetASecondCueWhereTheTerminalsColoursBlurIt) {
  const Palette& p = GetParam();
  if (!has_terminfo(p.term)) GTEST_SKIP() << "no terminfo entry for " << p.term;
  Bbs bbs;
  bbs.write_disks({Disk::new_entry(1, 100, {}, {})});
  // On the Linux console ncurses' mouse library keeps a few bytes, no leak of ours
  // (read by the sanitizer build alone).
  std::map<std::string, std::optional<std::string>> env{
      {"TERM", p.term},
      {"LSAN_OPTIONS", "suppressions=" VARNEL_SOURCE_DIR "/tests/e2e/robust_lsan.supp"},
      {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"}};
  if (p.vpalette) env["VPALETTE"] = p.vpalette;
  PtyTerm t(program(bbs, env));
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(cued_are(t, p.cue, {}));  // hot letters in red on grey need none

  // The Disks pull-down: " Disks " lit on the bar (its D at 0,13) and
  // "Mount A Disk" lit in it (its M at 2,14); the other entries' hot
  // letters stay red.
  t.send(keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  ASSERT_TRUE(cued_are(t, p.cue, {{0, 13}, {2, 14}}));
  if (p.cue != Cue::reverse) {
    EXPECT_EQ(t.cell(2, 14).attr(), 0x4F);
  }
  t.send(keys::xterm::down);
  ASSERT_TRUE(t.wait_for([&] { return t.cell(3, 15).pc_bg() == 4; })) << t.dump();  // lit in red
  ASSERT_TRUE(cued_are(t, p.cue, {{0, 13}, {3, 14}}));

  // The mount form of the disk: the F of " F2=Accept" and the E of
  // " Esc=Quit ", bright white on light grey on the VGA palette, red on
  // grey where the terminal's whites blur.
  t.send(keys::xterm::up);
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(" Disk Selection ")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text("Esc=Quit")) << t.dump();
  t.wait_stable();
  const Place accept = find_text(t, "F2=Accept"), quit = find_text(t, "Esc=Quit");
  ASSERT_TRUE(accept && quit) << t.dump();
  if (p.cue != Cue::reverse) {
    EXPECT_EQ(t.cell(accept.row, accept.col).attr(), p.button_hot);
    EXPECT_EQ(t.cell(quit.row, quit.col).attr(), p.button_hot);
    EXPECT_EQ(t.cell(accept.row, accept.col + 1).attr(), 0x70);  // the face beside it
  }
  ASSERT_TRUE(cued_are(t, p.cue, {{accept.row, accept.col}, {quit.row, quit.col}}));
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(cued_are(t, p.cue, {}));
  ASSERT_TRUE(quits_cleanly(t));
}

INSTANTIATE_TEST_SUITE_P(Palettes, HotLetters,
                         ::testing::Values(Palette{"Xterm8Colours", "xterm", nullptr, Cue::underline, 0x74},
                                           Palette{"Xterm16Colours", "xterm-16color", nullptr, Cue::underline, 0x74},
                                           Palette{"Screen8Colours", "screen", nullptr, Cue::underline, 0x74},
                                           Palette{"Linux8Colours", "linux", nullptr, Cue::reverse, 0x74},
                                           Palette{"TerminalPalette16", "xterm-256color", "TERMINAL", Cue::underline, 0x74},
                                           Palette{"Vga256", "xterm-256color", nullptr, Cue::none, 0x7F}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e::varnel
