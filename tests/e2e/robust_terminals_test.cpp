// SPDX-License-Identifier: MIT
// Terminals of other sizes and kinds: a 40 x 12 screen, the TERM values
// xterm-256color, xterm, linux, vt100 and dumb, a UTF-8 and the C locale.
// Each must show the program's screen cell for cell, or be refused
// cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/robust_fixture.h"

namespace robust {
namespace {

// ---------------------------------------------------------------- 40 x 12

// The virtual screen takes the terminal's size at start-up: main_window
// shrinks with it, windows wider or higher than the screen are clipped at
// its edges, and the description line and the status line both stand on
// row 11.
class SmallTerminal : public ::testing::TestWithParam<Window> {};

TEST_P(SmallTerminal, EveryFrameIsTheProgramsClippedScreen) {
  const Window& w = GetParam();
  const Bbs bbs;
  const Steps steps = w.all() + Steps{esc};
  const Model frames = model(steps, 12, 40, true, w.ra);
  PtyTerm t(bbs.program(w.env(), 12, 40));
  ASSERT_TRUE(play(t, steps, frames, 0, steps.size()));
  EXPECT_EQ(quit(t, 11), 0);
  expect_restored(t, w.name);
}

// A whole session: start-up, the menu, a list, a form, About, quit.
TEST(SmallTerminal, ASessionOfEveryKindOfWindow) {
  const Bbs bbs;
  const Steps steps = Steps{alt('g'), key('s'), down, esc} + Steps{alt('d'), key('m'), enter, tab, esc} +
                      Steps{alt('a'), enter, esc};
  const Model frames = model(steps + Steps{esc}, 12, 40);
  PtyTerm t(bbs.program({}, 12, 40));
  ASSERT_TRUE(play(t, steps, frames, 0, steps.size()));
  EXPECT_EQ(t.text_at(11, 0, 23), " <F10=Menu> <Esc=Quit> ");
  EXPECT_EQ(t.cell(11, 30).attr(), 0x70);
  EXPECT_EQ(quit(t, 11), 0);
  expect_restored(t, "40x12");
}

std::vector<Window> small_windows() {
  std::vector<Window> out;
  for (const Window& w : windows())
    if (std::string_view(w.name) != "main_screen") out.push_back(w);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Windows, SmallTerminal, ::testing::ValuesIn(small_windows()),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- TERM, LANG

struct Kind {
  const char* term;
  const char* lang;
  bool colour = true;       // vt100 has none: reverse and bold only
  bool hides_cursor = true; // vt100 cannot
  bool rep = false;         // the entry repeats a character with REP
};

void PrintTo(const Kind& k, std::ostream* os) { *os << "TERM=" << k.term << " LANG=" << k.lang; }

class TerminalKind : public ::testing::TestWithParam<Kind> {};

// The main screen, the Groups pull-down over it, the main screen back, and
// a clean exit. In the C locale lines come from the alternate character set
// and the shade is its checkerboard.
TEST_P(TerminalKind, ShowsTheMainScreenAndExitsCleanly) {
  const Kind& k = GetParam();
  const Bbs bbs;
  const Look look{std::string_view(k.lang) == "C.UTF-8", k.colour, k.hides_cursor};
  // libvterm 0.1.4 arms its pending wrap one column early after a REP that
  // ends in the last column, so the character after it lands on the next
  // row (which is then drawn over). xterm's entry uses REP for runs of a
  // one-byte character, as the C locale's line drawing is; leave that
  // column out there.
  const int skip = k.rep && !look.utf8 ? 1 : 0;
  const Steps steps = {alt('g'), esc};
  const Model frames = model(steps + Steps{esc}, 25, 80, k.colour);
  PtyTerm t(bbs.program({{"TERM", k.term}, {"LANG", k.lang}}));
  ASSERT_TRUE(play(t, steps, frames, 0, steps.size(), look, skip));
  // Frame and status line where they belong, whatever the glyphs.
  EXPECT_EQ(t.text_at(3, 3, 2), "┌─");
  EXPECT_EQ(t.text_at(21, 75, 2), "─┘");
  EXPECT_EQ(t.text_at(24, 1, 21), "<F10=Menu> <Esc=Quit>");
  EXPECT_EQ(t.text_at(1, 0, 1), look.utf8 ? "░" : "▒");
  if (!look.utf8) {
    // The lines came through the alternate set: not one byte of UTF-8.
    std::size_t high = 0;
    for (unsigned char ch : t.raw_output()) high += ch >= 0x80;
    EXPECT_EQ(high, 0u);
  }

  t.send(esc.bytes);
  EXPECT_EQ(t.exit_code(), 0);
  expect_restored(t, k.term);
  bbs.expect_unchanged(k.term);
}

// A terminal that cannot place the cursor cannot show these screens: the
// program says so on standard error and exits with status 1 before
// drawing anything.
TEST(UnusableTerminal, IsRefusedOnStandardErrorWithStatus1) {
  for (const char* lang : {"C.UTF-8", "C"}) {
    const Bbs bbs;
    PtyTerm t(bbs.program({{"TERM", "dumb"}, {"LANG", lang}}));
    EXPECT_EQ(t.exit_code(), 1) << lang;
    const std::string message = "varnel: Cannot use the terminal (TERM=dumb)";
    EXPECT_EQ(t.row_text(0).substr(0, message.size()), message) << t.dump();
    for (int r = 1; r < t.rows(); ++r) EXPECT_EQ(t.row_text(r), std::string(80, ' ')) << lang << " row " << r;
    bbs.expect_unchanged(lang);
  }
}

// The full-screen program needs a terminal on standard input and output:
// without one it says which is missing on standard error and exits with
// status 1, writing nothing, not even to the redirected output.
TEST(NotATerminal, IsSaidOnStandardErrorWithStatus1AndNothingWritten) {
  struct Case {
    const char* redirect;
    const char* missing;
  };
  const Case cases[] = {
      {"</dev/null", "input"},
      {">\"$1\"", "output"},
      {">&-", "output"},
      {"</dev/null >\"$1\"", "input"},
  };
  for (const Case& c : cases) {
    const Bbs bbs;
    testing_support::TempDir out_dir;
    const std::string out = out_dir.file("out");
    testing_support::write_bytes(out, {});
    e2e::Program p = bbs.program();
    p.argv = {"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirect, E2E_VARNEL, out};
    PtyTerm t(p);
    EXPECT_EQ(t.exit_code(), 1) << c.redirect;
    const std::string message = std::string("varnel: standard ") + c.missing + " is not a terminal";
    EXPECT_EQ(t.row_text(0).substr(0, message.size()), message) << c.redirect << "\n" << t.dump();
    EXPECT_EQ(t.row_text(1), std::string(80, ' ')) << c.redirect;
    EXPECT_FALSE(t.alt_screen());
    EXPECT_TRUE(testing_support::read_bytes(out).empty()) << c.redirect;
    bbs.expect_unchanged(c.redirect);
  }
}

// Memory that runs out while the program works is said on standard error
// once the terminal is given back, and the program exits with status 1,
// writing nothing.
TEST(OutOfMemory, IsSaidWithTheTerminalGivenBackAndStatus1) {
  struct Case {
    const char* what;
    std::function<void(PtyTerm&)> act;
  };
  const Case cases[] = {
      {"opening the menu", [](PtyTerm& t) { t.send(e2e::keys::xterm::f(10)); }},
      {"a resize", [](PtyTerm& t) { t.resize(30, 100); }},
  };
  for (const Case& c : cases) {
    const Bbs bbs;
    testing_support::TempDir flag_dir;
    const std::string flag = flag_dir.file("out-of-memory");
    e2e::Program p = bbs.program({{"LD_PRELOAD", E2E_FAIL_NEW}, {"VARNEL_TEST_FAIL_NEW", flag}});
    // The preloaded operator new comes before the sanitizer's.
    p.env["ASAN_OPTIONS"] = "fast_unwind_on_malloc=0:verify_asan_link_order=0";
    PtyTerm t(p);
    ASSERT_TRUE(t.wait_for_text(24, 1, "<")) << c.what << "\n" << t.dump();
    ASSERT_TRUE(t.wait_stable(60ms));
    testing_support::write_bytes(flag, {});
    c.act(t);
    EXPECT_EQ(t.exit_code(), 1) << c.what << "\n" << t.dump();
    EXPECT_NE(t.screen_text().find("varnel: out of memory"), std::string::npos) << c.what << "\n" << t.dump();
    expect_restored(t, c.what);
    bbs.expect_unchanged(c.what);
  }
}

std::vector<Kind> kinds() {
  std::vector<Kind> out;
  for (const char* lang : {"C.UTF-8", "C"}) {
    out.push_back({"xterm-256color", lang, true, true, true});
    out.push_back({"xterm", lang, true, true, true});
    out.push_back({"linux", lang});
    out.push_back({"vt100", lang, false, false});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalKind, ::testing::ValuesIn(kinds()), [](const auto& p) {
  std::string name = std::string(p.param.term) + "_" + p.param.lang;
  for (char& c : name)
    if (c == '-' || c == '.') c = '_';
  return name;
});

}  // namespace
}  // namespace robust
