// SPDX-License-Identifier: MIT
// Terminals: varnel on a 40 x 12 screen, under the TERM values
// xterm-256color, xterm, linux, vt100 and dumb, in UTF-8 and the C locale,
// at several sizes with resizes; and the ncurses backend itself, through
// term_probe: drawing, colours, keys, the mouse, output and leaving. Each
// must show the program's screen cell for cell, or be refused cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/probe.h"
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
  const Look look{std::string_view(k.lang) == "C.UTF-8", k.colour, k.hides_cursor, std::string_view(k.term) == "linux",
                 std::string_view(k.term) != "xterm-256color"};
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
    const std::string message = "varnel: Cannot use the terminal (TERM=dumb): it cannot place the cursor";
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

// ---------------------------------------------------------------- sizes and resizes

// Each terminal type and locale at 80 x 25 and 40 x 12: the main screen,
// then a menu, a list and a form over it, each resized away and back, and
// left with one Esc for the main screen as it was.
struct SizedKind {
  const char* term;
  const char* lang;
  int rows, cols;
};

void PrintTo(const SizedKind& k, std::ostream* os) {
  *os << "TERM=" << k.term << " LANG=" << k.lang << " " << k.cols << "x" << k.rows;
}

class ResizedTerminal : public ::testing::TestWithParam<SizedKind> {};

TEST_P(ResizedTerminal, EveryWindowSurvivesAResizeAwayAndBack) {
  const SizedKind& k = GetParam();
  if (!e2e::has_terminfo(k.term)) GTEST_SKIP() << "no terminfo entry for " << k.term;
  const Bbs bbs;
  PtyTerm t(bbs.program({{"TERM", k.term}, {"LANG", k.lang}}, k.rows, k.cols));
  ASSERT_TRUE(t.wait_for_text(k.rows - 1, 1, "<F10=Menu>")) << t.dump();
  ASSERT_TRUE(t.wait_stable(60ms));
  // A resize makes the program paint the whole screen again.
  auto repaint = [&] {
    t.resize(k.rows + 6, k.cols + 20);
    EXPECT_TRUE(t.wait_stable(60ms));
    t.resize(k.rows, k.cols);
    EXPECT_TRUE(t.wait_stable(60ms));
  };
  const std::string first_frame = t.screen_text();
  repaint();
  const std::string main_screen = t.screen_text();
  // libvterm 0.1.4 loses the character after a repeat (REP) that ends
  // one column short of the margin, and ncurses repeats single-byte
  // characters only, so screens compare exactly only in UTF-8.
  const bool exact = std::string(k.lang) != "C";
  if (exact) {
    EXPECT_EQ(first_frame, main_screen) << t.dump();
  }
  for (const Opening& o : openings()) {
    SCOPED_TRACE(o.what);
    o.open(t);
    if (::testing::Test::HasFatalFailure()) return;
    repaint();
    const std::string open_screen = t.screen_text();
    // One Esc leaves each of them for the main screen.
    t.send(keys::esc);
    if (exact) {
      t.wait_for([&] { return t.screen_text() == main_screen; }, 1000ms);
      EXPECT_EQ(t.screen_text(), main_screen) << "as closed\n" << t.dump();
    } else {
      ASSERT_TRUE(t.wait_for([&] { return t.screen_text() != open_screen; }, 1000ms)) << t.dump();
      ASSERT_TRUE(t.wait_stable(60ms));
      repaint();
      EXPECT_EQ(t.screen_text(), main_screen) << "repainted\n" << t.dump();
    }
  }
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
  expect_restored(t, k.term);
  bbs.expect_unchanged(k.term);
}

INSTANTIATE_TEST_SUITE_P(Terms, ResizedTerminal,
                         ::testing::Values(SizedKind{"xterm-256color", "C.UTF-8", 25, 80},
                                           SizedKind{"xterm-256color", "C", 25, 80},
                                           SizedKind{"xterm-256color", "C.UTF-8", 12, 40},
                                           SizedKind{"xterm-256color", "C", 12, 40},
                                           SizedKind{"xterm", "C.UTF-8", 25, 80},
                                           SizedKind{"linux", "C.UTF-8", 25, 80},
                                           SizedKind{"linux", "C", 12, 40},
                                           SizedKind{"vt100", "C", 25, 80},
                                           SizedKind{"vt100", "C.UTF-8", 12, 40}),
                         [](const auto& p) {
                           std::string name = std::string(p.param.term) + "_" + p.param.lang + "_" +
                                              std::to_string(p.param.cols) + "x" + std::to_string(p.param.rows);
                           for (char& c : name)
                             if (c == '-' || c == '.') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace robust

// ================================================================ the backend, through term_probe

namespace {

using e2e::PtyTerm;
using namespace e2e::probe;
using e2e::has_terminfo;
namespace keys = e2e::keys;
using namespace std::chrono_literals;

// ------------------------------------------------------------ drawing

struct Expect {
  int row, col;
  const char* text;
  int attr;
};

// What term_probe draws at 80x25: backdrop, bar, window frame, title,
// shadow and text in several attributes.
const std::vector<Expect> kColourCells = {
    {1, 0, "░░░", 0x17},       {24, 79, " ", 0x70},       {0, 1, "Probe", 0x70},
    {3, 3, "┌───", 0x17},      {3, 42, "┐", 0x17},        {14, 3, "└", 0x17},
    {14, 42, "┘", 0x17},       {3, 18, "Attributes", 0x17}, {5, 5, "Normal", 0x17},
    {6, 5, "Bright", 0x1F},    {7, 5, "Reverse", 0x70},   {8, 5, "Red on cyan", 0x34},
    {9, 5, "╔═╗√↑↓◄─┘☺ •←é", 0x1E}, {10, 5, "Bright white on black", 0x0F},
    {4, 43, "░", 0x07},        {15, 4, "░░", 0x07},       {15, 43, "░", 0x07},
    {16, 4, "░", 0x17},
};

int cells_of(std::string_view utf8) {
  int n = 0;
  for (char ch : utf8)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

void expect_cells(const PtyTerm& t, const std::vector<Expect>& cells) {
  for (const Expect& e : cells) {
    EXPECT_EQ(t.text_at(e.row, e.col, cells_of(e.text)), e.text) << "at " << e.row << "," << e.col;
    for (int c = e.col; c < e.col + cells_of(e.text); ++c)
      EXPECT_EQ(t.cell(e.row, c).attr(), e.attr) << "at " << e.row << "," << c << "\n" << t.dump();
  }
}

struct ColourCase {
  const char* name;
  const char* term;
  std::optional<std::string> vpalette;
  int bright_white, red, cyan;  // the terminal's colour numbers for PC 15, 4 and 3
  bool bold;                    // bright foregrounds shown as bold
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourScreen : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourScreen, CellsAndColoursAppearWhereDrawn) {
  PtyTerm t(probe({{"TERM", GetParam().term}, {"VPALETTE", GetParam().vpalette}}));
  wait_started(t);
  expect_cells(t, kColourCells);
  // Code page 437 comes back byte for byte; NUL shows as a blank.
  EXPECT_EQ(t.row_cp437(9).substr(5, 14), std::string("\xC9\xCD\xBB\xFB\x18\x19\x11\xC4\xD9\x01 \x07\x1B\x82"));
  const e2e::Cell bright = t.cell(6, 5);
  EXPECT_EQ(bright.fg_index, GetParam().bright_white);
  EXPECT_EQ(bright.bold, GetParam().bold);
  EXPECT_EQ(t.cell(8, 5).fg_index, GetParam().red);
  EXPECT_EQ(t.cell(8, 5).bg_index, GetParam().cyan);
}

INSTANTIATE_TEST_SUITE_P(
    Terms, ColourScreen,
    ::testing::Values(ColourCase{"xterm256", "xterm-256color", std::nullopt, 231, 124, 37, false},
                      ColourCase{"xterm256_own_palette", "xterm-256color", "TERMINAL", 15, 1, 6, false},
                      ColourCase{"linux", "linux", std::nullopt, 7, 1, 6, true},
                      ColourCase{"screen", "screen", std::nullopt, 7, 1, 6, true},
                      ColourCase{"screen_own_palette", "screen", "TERMINAL", 7, 1, 6, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Each of the 16 PC colours as the colour number the terminal is sent:
// the 256-colour entry nearest the VGA's colour where there are 256, the
// terminal's own 16 (bright as bold with 8) otherwise or when asked.
struct PaletteCase {
  const char* name;
  const char* term;
  std::optional<std::string> vpalette;
  std::array<int, 16> colour;  // terminal colour number of PC colour n
  bool bright_bold;
  const char* terminfo = nullptr;  // source of an entry compiled for the test
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

class Palette : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(Palette, EveryPcColourIsSentAsItsTerminalColour) {
  const PaletteCase& pc = GetParam();
  testing_support::TempDir terminfo;
  std::map<std::string, std::optional<std::string>> env{{"TERM", pc.term}, {"VPALETTE", pc.vpalette}};
  if (pc.terminfo) {
    const std::string source = terminfo.file("entry.src");
    const std::string text = pc.terminfo;
    testing_support::write_bytes(source, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string tic = "tic -x -o '" + terminfo.path() + "' '" + source + "' 2>/dev/null";
    if (std::system(tic.c_str()) != 0) GTEST_SKIP() << "tic could not compile the entry for " << pc.term;
    env["TERMINFO"] = terminfo.path();
  } else if (!has_terminfo(pc.term)) {
    GTEST_SKIP() << "no terminfo entry for " << pc.term;
  }
  PtyTerm t(probe(env));
  wait_started(t);
  t.send("p");
  ASSERT_TRUE(wait_event(t, 1));
  ASSERT_TRUE(t.wait_for_text(2, 0, "abcdefgh")) << t.dump();
  ASSERT_TRUE(t.wait_stable(40ms));
  const auto colour = [&](int n) { return pc.colour[static_cast<std::size_t>(n)]; };
  for (int n = 0; n < 16; ++n) {
    const e2e::Cell fg = t.cell(1, n);
    const bool bold = pc.bright_bold && n >= 8;
    EXPECT_EQ(fg.fg_index, bold ? colour(n - 8) : colour(n)) << "foreground " << n << "\n" << t.dump();
    EXPECT_EQ(fg.bg_index, colour(1)) << "foreground " << n;
    EXPECT_EQ(fg.bold, bold) << "foreground " << n;
  }
  for (int n = 0; n < 8; ++n) {
    const e2e::Cell bg = t.cell(2, n);
    EXPECT_EQ(bg.bg_index, colour(n)) << "background " << n << "\n" << t.dump();
    EXPECT_EQ(bg.fg_index, colour(1)) << "background " << n;
  }
}

constexpr std::array<int, 16> kVga256{16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr std::array<int, 16> kAnsi16{0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

INSTANTIATE_TEST_SUITE_P(
    Terms, Palette,
    ::testing::Values(PaletteCase{"xterm256_vga", "xterm-256color", std::nullopt, kVga256, false},
                      PaletteCase{"tmux256_vga", "tmux-256color", std::nullopt, kVga256, false},
                      PaletteCase{"xterm256_own_palette", "xterm-256color", "TERMINAL", kAnsi16, false},
                      PaletteCase{"other_value_is_vga", "xterm-256color", "terminal", kVga256, false},
                      PaletteCase{"xterm16", "xterm-16test", std::nullopt, kAnsi16, false,
                                  "xterm-16test|xterm with 16 colours,\n\tcolors#16, pairs#256, use=xterm-256color,\n"},
                      PaletteCase{"xterm8", "xterm", std::nullopt, kAnsi16, true},
                      PaletteCase{"xterm8_own_palette", "xterm", "TERMINAL", kAnsi16, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MonoScreen, NoColorOrAColourlessTerminalGiveReverseAndBoldOnly) {
  struct Mono {
    int row, col;
    bool reverse, bold;
  };
  const Mono cells[] = {
      {1, 0, false, false},  // 0x17 backdrop
      {5, 5, false, false},  // 0x17
      {6, 5, false, true},   // 0x1F
      {7, 5, true, false},   // 0x70
      {8, 5, true, false},   // 0x34: cyan background
      {10, 5, false, true},  // 0x0F
      {24, 1, true, false},  // status row
  };
  const std::map<std::string, std::optional<std::string>> envs[] = {
      {{"NO_COLOR", "1"}},
      {{"TERM", "vt100"}},
  };
  for (const auto& env : envs) {
    PtyTerm t(probe(env));
    wait_started(t);
    for (const Mono& m : cells) {
      const e2e::Cell c = t.cell(m.row, m.col);
      EXPECT_TRUE(c.fg_default && c.bg_default) << m.row << "," << m.col << "\n" << t.dump();
      EXPECT_EQ(c.reverse, m.reverse) << m.row << "," << m.col;
      EXPECT_EQ(c.bold, m.bold) << m.row << "," << m.col;
    }
  }
}

TEST(MonoScreen, AnEmptyNoColorKeepsColour) {
  PtyTerm t(probe({{"NO_COLOR", ""}}));
  wait_started(t);
  EXPECT_EQ(t.cell(1, 0).attr(), 0x17);
  EXPECT_EQ(t.cell(1, 0).bg_index, 19);  // PC blue on a 256-colour terminal
}

TEST(Characters, OtherLocalesDrawLinesWithTheAlternateSetAndAsciiForTheRest) {
  PtyTerm t(probe({{"LANG", "C"}}));
  wait_started(t);
  // libvterm turns the DEC line-drawing set back into Unicode; double
  // lines become single and the shade the checkerboard.
  EXPECT_EQ(t.text_at(3, 3, 4), "┌───");
  EXPECT_EQ(t.text_at(1, 0, 2), "▒▒");
  EXPECT_EQ(t.text_at(9, 5, 14), "┌─┐v^v<─┘? ·<e") << t.dump();
  EXPECT_EQ(t.cell(9, 5).attr(), 0x1E);
}

TEST(Characters, NoControlByteReachesTheTerminalRaw) {
  for (const char* lang : {"C.UTF-8", "C"}) {
    PtyTerm t(probe({{"LANG", lang}}));
    wait_started(t);
    t.send("q");
    ASSERT_EQ(t.exit_code(), 0);
    for (unsigned char ch : t.raw_output())
      if (ch < 0x20) {
        EXPECT_TRUE(ch == 0x1B || ch == '\r' || ch == '\n' || ch == '\b') << lang << ": byte " << int(ch);
      }
  }
}

// ------------------------------------------------------------ keys

struct KeyCase {
  KeyCase(std::string_view b, int c) : bytes(b), code(c) {}
  std::string bytes;
  int code;
};

struct KeyTable {
  const char* name;
  const char* term;
  std::vector<KeyCase> keys;
};

std::vector<KeyCase> common_keys() {
  return {
      {keys::alt('g'), kAltBase + 'g'},
      {keys::alt('G'), kAltBase + 'g'},
      {keys::alt('7'), kAltBase + '7'},
      {"\r", 13},
      {"\n", 13},
      {"\x7f", 8},
      {"\b", 8},
      {"\t", 9},
      {"a", 'a'},
      {keys::ctrl('c'), 3},  // raw mode: a key, not an interrupt
      {"\xce\xb1", 0xE0},    // α typed in UTF-8 comes back as its PC byte
      {"\xc3\xa4", kAltBase + 'd'},  // Meta+D as xterm sends it by default
      {keys::xterm::page_up, kPageUp},
      {keys::xterm::page_down, kPageDown},
      {keys::xterm::insert, kInsert},
      {keys::xterm::del, kDel},
      {keys::xterm::f(9), kF1 + 8},
      {keys::xterm::f(10), kAltTap},
      {"\x1b[99~", -1},  // unknown sequences are swallowed whole
      {"\x1b-", -1},     // Alt with a character that names nothing
      {std::string(1, '\0'), -1},
      {"b", 'b'},
      {keys::esc, 27},
      {"\x1bOM", 13},  // keypad Enter
  };
}

std::vector<KeyCase> with(std::vector<KeyCase> more) {
  std::vector<KeyCase> all = common_keys();
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

std::vector<KeyCase> xterm_keys() {
  namespace k = keys::xterm;
  return with({{k::up, kUp}, {k::down, kDown}, {k::left, kLeft}, {k::right, kRight}, {k::home, kHome},
               {k::end, kEnd}, {k::shift_tab, kShiftTab}, {k::f(2), kF1 + 1}, {k::ctrl_left, kCtrlLeft},
               {k::ctrl_right, kCtrlRight}, {k::ctrl_end, kCtrlEnd}});
}

std::vector<KeyCase> tmux_keys() {
  namespace k = keys::tmux;
  return with({{k::up, kUp}, {k::left, kLeft}, {k::home, kHome}, {k::end, kEnd}, {k::shift_tab, kShiftTab},
               {keys::xterm::f(2), kF1 + 1}, {k::ctrl_left, kCtrlLeft}, {k::ctrl_right, kCtrlRight},
               {k::ctrl_end, kCtrlEnd}});
}

std::vector<KeyCase> console_keys() {
  namespace k = keys::linux_console;
  // The console itself cannot send Ctrl+arrows; a tmux pane with TERM=linux
  // sends xterm's.
  return with({{k::up, kUp}, {k::left, kLeft}, {k::home, kHome}, {k::end, kEnd}, {k::shift_tab, kShiftTab},
               {k::f(2), kF1 + 1}, {k::f(1), kF1}, {keys::xterm::ctrl_left, kCtrlLeft},
               {keys::xterm::ctrl_right, kCtrlRight}, {keys::xterm::ctrl_end, kCtrlEnd}});
}

std::vector<KeyCase> rxvt_keys() {
  namespace k = keys::rxvt;
  return with({{k::home, kHome}, {k::end, kEnd}, {k::f(2), kF1 + 1}, {k::ctrl_left, kCtrlLeft},
               {k::ctrl_right, kCtrlRight}, {k::ctrl_end, kCtrlEnd}});
}

void PrintTo(const KeyTable& t, std::ostream* os) { *os << t.name; }

class Keys : public ::testing::TestWithParam<KeyTable> {};

TEST_P(Keys, ArriveAsTheirCodes) {
  const KeyTable& table = GetParam();
  if (!has_terminfo(table.term)) GTEST_SKIP() << "no terminfo entry for " << table.term;
  PtyTerm t(probe({{"TERM", table.term}}));
  wait_started(t);
  int n = 0;
  for (const KeyCase& k : table.keys) {
    t.send(k.bytes);
    if (k.code < 0) continue;  // nothing may arrive: the next key shows it
    const auto r = wait_event(t, ++n);
    ASSERT_TRUE(r) << "no event for " << testing::PrintToString(k.bytes) << "\n" << t.dump();
    EXPECT_EQ(r->key, k.code) << "bytes " << testing::PrintToString(k.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terms, Keys,
    ::testing::Values(KeyTable{"xterm", "xterm-256color", xterm_keys()},
                      KeyTable{"linux", "linux", console_keys()},
                      KeyTable{"tmux", "tmux-256color", tmux_keys()},
                      KeyTable{"screen", "screen", tmux_keys()},
                      KeyTable{"xterm_inside_tmux", "xterm-256color", tmux_keys()},
                      KeyTable{"xterm_keys_on_linux", "linux", xterm_keys()},
                      KeyTable{"xterm_keys_on_screen", "screen", xterm_keys()},
                      KeyTable{"rxvt_keys_on_xterm", "xterm-256color", rxvt_keys()}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Keys, CtrlLRepaintsTheWholeScreenAndIsNoKey) {
  PtyTerm t(probe());
  wait_started(t);
  const std::size_t before = t.output_size();
  t.send(keys::ctrl('l'));
  ASSERT_TRUE(t.wait_for([&] { return t.output_size() - before > 2000; })) << t.output_size() - before;
  ASSERT_TRUE(t.wait_stable(40ms));
  expect_cells(t, kColourCells);
  t.send("a");
  const auto r = wait_event(t, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, 'a');
}

TEST(Keys, LoneEscActsPromptlyUnlessEscdelayIsSet) {
  struct Case {
    std::optional<std::string> escdelay;
    std::chrono::milliseconds at_least, below;
  };
  // Set but empty or not a number counts as unset.
  const Case cases[] = {{std::nullopt, 0ms, 400ms}, {"600", 550ms, 3000ms}, {"", 0ms, 400ms}, {"soon", 0ms, 400ms}};
  for (const Case& c : cases) {
    PtyTerm t(probe({{"ESCDELAY", c.escdelay}}));
    wait_started(t);
    const auto start = std::chrono::steady_clock::now();
    t.send(keys::esc);
    const auto r = wait_event(t, 1);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, 27);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
  }
}

// ------------------------------------------------------------ mouse

class MouseButtons : public ::testing::TestWithParam<const char*> {};

TEST_P(MouseButtons, ReleaseActsAndPressDoesNothing) {
  const char* term = GetParam();
  if (!has_terminfo(term)) GTEST_SKIP() << "no terminfo entry for " << term;
  PtyTerm t(probe({{"TERM", term}}));
  wait_started(t);
  EXPECT_EQ(t.dec_mode(1000), 1) << term;
  t.click(5, 10, 1);
  auto r = wait_event(t, 1);
  ASSERT_TRUE(r) << term << "\n" << t.dump();
  EXPECT_EQ(r->key, kMouseLeft) << term;
  EXPECT_EQ(r->row, 5) << term;
  EXPECT_EQ(r->col, 10) << term;
  EXPECT_TRUE(r->mouse) << term;

  t.click(12, 70, 3);
  r = wait_event(t, 2);
  ASSERT_TRUE(r) << term;
  EXPECT_EQ(r->key, 27) << term;
  EXPECT_TRUE(r->mouse) << term;

  // A press alone is no event: the next one is the key typed after it.
  const bool sgr = t.dec_mode(1006) == 1;
  t.send(sgr ? keys::sgr_mouse(1, 2, 2, true) : keys::x10_mouse(1, 2, 2, true));
  t.send("z");
  r = wait_event(t, 3);
  ASSERT_TRUE(r) << term;
  EXPECT_EQ(r->key, 'z') << term;
}

INSTANTIATE_TEST_SUITE_P(Terms, MouseButtons, ::testing::Values("xterm-256color", "tmux-256color", "linux"),
                         [](const auto& p) {
                           std::string name = p.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

struct WheelCase {
  const char* name;
  const char* term;
  std::string bytes;
  int key, row, col;
};

void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.name; }

class MouseWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(MouseWheel, NotchesArriveAsEvents) {
  const WheelCase& c = GetParam();
  if (!has_terminfo(c.term)) GTEST_SKIP() << "no terminfo entry for " << c.term;
  PtyTerm t(probe({{"TERM", c.term}}));
  wait_started(t);
  t.send(c.bytes);
  const auto r = wait_event(t, 1);
  ASSERT_TRUE(r) << c.term << "\n" << t.dump();
  EXPECT_EQ(r->key, c.key) << c.term;
  EXPECT_EQ(r->row, c.row) << c.term;
  EXPECT_EQ(r->col, c.col) << c.term;
  EXPECT_TRUE(r->mouse) << c.term;
}

constexpr int kWheelUp = 0x111, kWheelDown = 0x112;
INSTANTIATE_TEST_SUITE_P(Terms, MouseWheel,
                         ::testing::Values(WheelCase{"xterm_up", "xterm-256color", "\x1b[<64;11;6M", kWheelUp, 5, 10},
                                           WheelCase{"xterm_down", "xterm-256color", "\x1b[<65;11;6M", kWheelDown, 5, 10},
                                           WheelCase{"tmux_up", "tmux-256color", "\x1b[M`+&", kWheelUp, 5, 10},
                                           WheelCase{"tmux_down", "tmux-256color", "\x1b[Ma+&", kWheelDown, 5, 10}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Mouse, VmouseNoLeavesTheMouseAlone) {
  PtyTerm t(probe({{"VMOUSE", "NO"}}));
  wait_started(t);
  EXPECT_EQ(t.dec_mode(1000), -1);
  // A report arriving anyway is swallowed, not typed.
  t.send(keys::sgr_mouse(1, 5, 10, false));
  t.send("z");
  const auto r = wait_event(t, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, 'z');
}

// ------------------------------------------------------------ output

TEST(Present, SendsOnlyWhatChanged) {
  PtyTerm t(probe());
  wait_started(t);
  const std::size_t first_frame = t.output_size();
  for (int n = 1; n <= 3; ++n) {
    const std::size_t before = t.output_size();
    t.send("a");
    ASSERT_TRUE(wait_event(t, n));
    ASSERT_TRUE(t.wait_stable(40ms));
    // A few cells of the status row changed: cursor motion, colours and
    // those cells, nowhere near a row, let alone the screen.
    EXPECT_LT(t.output_size() - before, 80u) << "press " << n;
  }
  EXPECT_GT(first_frame, 2000u);  // the first frame is the whole screen
}

TEST(Present, CursorFollowsTheScreen) {
  PtyTerm t(probe());
  wait_started(t);
  EXPECT_FALSE(t.cursor().visible);
  t.send("c");
  ASSERT_TRUE(wait_event(t, 1));
  ASSERT_TRUE(t.wait_for([&] { return t.cursor().visible; }));
  EXPECT_EQ(t.cursor().row, 12);
  EXPECT_EQ(t.cursor().col, 5);
  t.send("c");
  ASSERT_TRUE(wait_event(t, 2));
  EXPECT_TRUE(t.wait_for([&] { return !t.cursor().visible; }));
}

TEST(Present, BeepRingsTheBell) {
  PtyTerm t(probe());
  wait_started(t);
  EXPECT_EQ(t.bells(), 0);
  t.send("b");
  ASSERT_TRUE(wait_event(t, 1));
  EXPECT_TRUE(t.wait_for([&] { return t.bells() == 1; }));
}

// ------------------------------------------------------------ leaving

TEST(Exit, LeavesTheTerminalInNormalMode) {
  PtyTerm t(probe());
  wait_started(t);
  EXPECT_TRUE(t.alt_screen());
  t.send("q");
  EXPECT_EQ(t.exit_code(), 0);
  expect_terminal_restored(t);
}

TEST(Exit, AnUnknownTerminalIsReportedNotCrashedOn) {
  PtyTerm t(probe({{"TERM", "no-such-terminal"}}));
  EXPECT_EQ(t.exit_code(), 1);
  // Says that the description is missing, and where more are found (the
  // line runs on over the next row).
  std::string text = t.screen_text();
  std::erase(text, '\n');
  EXPECT_NE(text.find("Cannot use the terminal (TERM=no-such-terminal): no terminfo entry describes it "
                                 "(Debian's ncurses-term has many more)"),
            std::string::npos)
      << t.dump();
}

TEST(Suspend, GivesTheTerminalBackAndRepaintsOnResume) {
  PtyTerm t(probe());
  wait_started(t);
  t.send("s");
  ASSERT_TRUE(t.wait_for_text("Suspended. Press Enter.")) << t.dump();
  expect_terminal_restored(t);
  t.send("\r");
  ASSERT_TRUE(t.wait_for([&] { return t.alt_screen() && t.text_at(1, 0, 1) == "░"; })) << t.dump();
  const auto r = wait_event(t, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, 's');
  ASSERT_TRUE(t.wait_stable(40ms));
  expect_cells(t, kColourCells);
  EXPECT_EQ(t.dec_mode(1000), 1);
  t.send("q");
  EXPECT_EQ(t.exit_code(), 0);
}

}  // namespace
