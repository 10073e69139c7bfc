// SPDX-License-Identifier: MIT
// The ncurses backend on a real pseudo-terminal, through term_probe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::PtyTerm;
namespace keys = e2e::keys;
using namespace std::chrono_literals;

// Runs term_probe on a pseudo-terminal and judges it from outside: by the cells of the virtual
// screen, by the bytes sent and by how the process ends. A test describes the run with probe(),
// lets PtyTerm start it, calls wait_started() and only then sends keys, mouse reports, signals or
// sizes. The probe numbers the events it handles and shows the number in its status row, so
// wait_event() can tie an answer to its input. The test must keep the same count, and a resize the
// probe handles advances it as a key does. Byte counts are compared only after wait_stable(), when
// the output has settled.
constexpr int kMouseLeft = 0x110, kAltTap = 0x10E, kF1 = 0x120, kAltBase = 0x200;
constexpr int kUp = 0x100, kDown = 0x101, kLeft = 0x102, kRight = 0x103, kHome = 0x104, kEnd = 0x105;
constexpr int kPageUp = 0x106, kPageDown = 0x107, kInsert = 0x108, kDel = 0x109, kShiftTab = 0x10A;
constexpr int kCtrlLeft = 0x10B, kCtrlRight = 0x10C, kCtrlEnd = 0x10D;

// Only describes the run; the process starts when a PtyTerm is built from it. In `env` an empty
// string and nullopt are different cases, which the NO_COLOR and ESCDELAY tests depend on. Without
// a TERM entry the tests expect 256 colours.
e2e::Program probe(std::map<std::string, std::optional<std::string>> env = {}, int rows = 25, int cols = 80) {
  e2e::Program p;
  p.argv = {E2E_TERM_PROBE};
  p.env = std::move(env);
  p.rows = rows;
  p.cols = cols;
  return p;
}

// Entries are filed under the first letter of their name, so tmux-256color is looked for as
// t/tmux-256color in each directory. An entry kept anywhere else counts as absent, and the caller
// then leaves that terminal out.
bool has_terminfo(const std::string& name) {
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    const std::string path = std::string(dir) + "/" + name[0] + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return true;
  }
  return false;
}

// Waits for the first complete frame: until then the pty is still cooked.
void wait_started(PtyTerm& t) {
  // No event has been handled yet, so the row shows count 0 and the values of an untouched event.
  // Matching the closing count as well keeps a half-sent row from passing.
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "#0 key=0 at=-1,-1 #0.")) << t.dump();
  // The status row can arrive before other parts of the frame; the quiet spell lets those in, so
  // that later cell checks and byte counts start from a finished screen. A failed ASSERT leaves
  // only this helper, not the test that called it.
  ASSERT_TRUE(t.wait_stable(40ms));
}

// The status row after event number n: "#n key=K at=R,C[ mouse] #n."
struct Reported {
  int key = -1, row = -1, col = -1;
  bool mouse = false;
};

// Waits for the row of event `n`, counted from 1, and gives nullopt if it does not appear in time
// or cannot be parsed. Ask for an event before causing the next one: each new event overwrites the
// row.
std::optional<Reported> wait_event(PtyTerm& t, int n) {
  // The blank after the number keeps event 1 from matching the row of event 10.
  const std::string prefix = "#" + std::to_string(n) + " ";
  const int row = t.rows() - 1;
  const bool ok = t.wait_for([&] {
    const std::string s = t.row_text(row);
    // Column 0 of the row is blank, so the text starts at 1. The opening count alone could be seen
    // while the old tail is still on the screen; the closing one, with its full stop, shows that
    // the new tail is there.
    return s.compare(1, prefix.size(), prefix) == 0 && s.find(" #" + std::to_string(n) + ".") != std::string::npos;
  });
  if (!ok) return std::nullopt;
  Reported r;
  const std::string s = t.row_text(row);
  // Skips the blank column and the prefix: for event 3 the prefix "#3 " has 3 characters, so
  // scanning starts at index 4, on "key=". The row is plain ASCII up to here, so bytes and columns
  // agree.
  if (std::sscanf(s.c_str() + 1 + prefix.size(), "key=%d at=%d,%d", &r.key, &r.row, &r.col) != 3)
    return std::nullopt;
  r.mouse = s.find(" mouse #") != std::string::npos;
  return r;
}

// ------------------------------------------------------------ drawing

struct Expect {
  // Positions count from 0. `attr` is a PC attribute byte that holds for each cell of `text`:
  // background in the high four bits, foreground in the low four, so 0x34 is red (4) on cyan (3).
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

// Counts characters by leaving out UTF-8 continuation bytes (10xxxxxx): "┌───" is 12 bytes but 4
// cells. This equals the width only while each character fills one column, so keep wide and
// combining characters out of the tables.
int cells_of(std::string_view utf8) {
  int n = 0;
  for (char ch : utf8)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

// Uses EXPECT throughout, so one run lists every wrong cell instead of stopping at the first.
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
  // Indices as the terminal receives them. They differ between cases while attr() gives the same
  // PC value, which is why both are checked.
  int bright_white, red, cyan;  // the terminal's colour numbers for PC 15, 4 and 3
  bool bold;                    // bright foregrounds shown as bold
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; failures then show the case's name instead of its raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourScreen : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourScreen, CellsAndColoursAppearWhereDrawn) {
  PtyTerm t(probe({{"TERM", GetParam().term}, {"VPALETTE", GetParam().vpalette}}));
  wait_started(t);
  // One table serves all the terminals, since attr() turns both 231 and a bold 7 back into bright
  // white.
  expect_cells(t, kColourCells);
  // Code page 437 comes back byte for byte; NUL shows as a blank.
  EXPECT_EQ(t.row_cp437(9).substr(5, 14), std::string("\xC9\xCD\xBB\xFB\x18\x19\x11\xC4\xD9\x01 \x07\x1B\x82"));
  // The first letter of "Bright", drawn with 0x1F. Here the way it was sent matters: as a colour
  // of its own, or as colour 7 with bold where the terminal has 8.
  const e2e::Cell bright = t.cell(6, 5);
  EXPECT_EQ(bright.fg_index, GetParam().bright_white);
  EXPECT_EQ(bright.bold, GetParam().bold);
  EXPECT_EQ(t.cell(8, 5).fg_index, GetParam().red);
  EXPECT_EQ(t.cell(8, 5).bg_index, GetParam().cyan);
}

// VPALETTE=TERMINAL changes the numbers only where there are 256 colours to choose from; the two
// screen cases, with 8 colours, expect the same result with and without it.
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
  // When set, PC colours 8 to 15 are expected as their dark partner with bold, and entries 8 to 15
  // of `colour` are not read.
  bool bright_bold;
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

class Palette : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(Palette, EveryPcColourIsSentAsItsTerminalColour) {
  const PaletteCase& pc = GetParam();
  if (!has_terminfo(pc.term)) GTEST_SKIP() << "no terminfo entry for " << pc.term;
  PtyTerm t(probe({{"TERM", pc.term}, {"VPALETTE", pc.vpalette}}));
  wait_started(t);
  t.send("p");
  ASSERT_TRUE(wait_event(t, 1));
  // The status row and the colour rows belong to one frame but may arrive apart, so the event
  // alone does not show that row 2 has been drawn.
  ASSERT_TRUE(t.wait_for_text(2, 0, "abcdefgh")) << t.dump();
  ASSERT_TRUE(t.wait_stable(40ms));
  const auto colour = [&](int n) { return pc.colour[static_cast<std::size_t>(n)]; };
  for (int n = 0; n < 16; ++n) {
    const e2e::Cell fg = t.cell(1, n);
    const bool bold = pc.bright_bold && n >= 8;
    // Take PC colour 12, bright red. With kVga256 it must arrive as 203, with kAnsi16 as 9, and
    // with kAnsi16 and bold as entry 4, which is 1, plus the bold attribute.
    EXPECT_EQ(fg.fg_index, bold ? colour(n - 8) : colour(n)) << "foreground " << n << "\n" << t.dump();
    // The probe draws this row on PC blue, so the background stays at colour 1 while the
    // foreground runs through all 16.
    EXPECT_EQ(fg.bg_index, colour(1)) << "foreground " << n;
    EXPECT_EQ(fg.bold, bold) << "foreground " << n;
  }
  // Backgrounds stop at 7, the last one the probe draws; the foreground is PC blue throughout.
  for (int n = 0; n < 8; ++n) {
    const e2e::Cell bg = t.cell(2, n);
    EXPECT_EQ(bg.bg_index, colour(n)) << "background " << n << "\n" << t.dump();
    EXPECT_EQ(bg.fg_index, colour(1)) << "background " << n;
  }
}

// Indexed by PC colour. These avoid the terminal's first 16 entries, which users often redefine.
// In the colour cube an index is 16 + 36r + 6g + b with levels 0 to 5: brown, PC 6, is 130 = 16 +
// 3*36 + 1*6. The greys 248 and 240 come from the ramp that starts at 232.
constexpr std::array<int, 16> kVga256{16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
// Indexed by PC colour. The PC keeps blue in bit 0 and red in bit 2, ANSI the other way round, so
// those bits swap: PC 3 (cyan) becomes 6 and PC 9 (bright blue) becomes 12, while green and the
// brightness bit stay.
constexpr std::array<int, 16> kAnsi16{0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The case other_value_is_vga pins down that VPALETTE is compared exactly: lower-case "terminal"
// does not choose the terminal's own palette.
INSTANTIATE_TEST_SUITE_P(
    Terms, Palette,
    ::testing::Values(PaletteCase{"xterm256_vga", "xterm-256color", std::nullopt, kVga256, false},
                      PaletteCase{"tmux256_vga", "tmux-256color", std::nullopt, kVga256, false},
                      PaletteCase{"xterm256_own_palette", "xterm-256color", "TERMINAL", kAnsi16, false},
                      PaletteCase{"other_value_is_vga", "xterm-256color", "terminal", kVga256, false},
                      PaletteCase{"xterm8", "xterm", std::nullopt, kAnsi16, true},
                      PaletteCase{"xterm8_own_palette", "xterm", "TERMINAL", kAnsi16, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MonoScreen, NoColorOrAColourlessTerminalGiveReverseAndBoldOnly) {
  struct Mono {
    int row, col;
    bool reverse, bold;
  };
  // Grey and cyan backgrounds turn into reverse, blue and black ones stay plain, and a bright
  // foreground turns into bold.
  const Mono cells[] = {
      {1, 0, false, false},  // 0x17 backdrop
      {5, 5, false, false},  // 0x17
      {6, 5, false, true},   // 0x1F
      {7, 5, true, false},   // 0x70
      {8, 5, true, false},   // 0x34: cyan background
      {10, 5, false, true},  // 0x0F
      {24, 1, true, false},  // status row
  };
  // Two ways to the same look: a terminal with colours that is told not to use them, and one that
  // has none.
  const std::map<std::string, std::optional<std::string>> envs[] = {
      {{"NO_COLOR", "1"}},
      {{"TERM", "vt100"}},
  };
  for (const auto& env : envs) {
    PtyTerm t(probe(env));
    wait_started(t);
    for (const Mono& m : cells) {
      const e2e::Cell c = t.cell(m.row, m.col);
      // Both must be the terminal's defaults; a cell that merely looked black and white through
      // colour numbers would fail.
      EXPECT_TRUE(c.fg_default && c.bg_default) << m.row << "," << m.col << "\n" << t.dump();
      EXPECT_EQ(c.reverse, m.reverse) << m.row << "," << m.col;
      EXPECT_EQ(c.bold, m.bold) << m.row << "," << m.col;
    }
  }
}

// NO_COLOR counts only when it has a value, so setting it to nothing must give the usual colours.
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
  // The same 14 cells as in kColourCells, one for one: the check mark and the down arrow both
  // become v, the smiley, which has no likeness, a question mark, NUL a blank, and é loses its
  // accent.
  EXPECT_EQ(t.text_at(9, 5, 14), "┌─┐v^v<─┘? ·<e") << t.dump();
  EXPECT_EQ(t.cell(9, 5).attr(), 0x1E);
}

// Row 9 of the probe holds PC glyphs with codes such as 0x07 and 0x1B, which a terminal would obey
// instead of showing. Quitting first brings the leaving sequences into the checked output too.
TEST(Characters, NoControlByteReachesTheTerminalRaw) {
  for (const char* lang : {"C.UTF-8", "C"}) {
    PtyTerm t(probe({{"LANG", lang}}));
    wait_started(t);
    t.send("q");
    ASSERT_EQ(t.exit_code(), 0);
    for (unsigned char ch : t.raw_output())
      if (ch < 0x20) {
        // Esc opens the control sequences and the other three move the cursor. Any other control
        // byte fails, a tab or a bell included.
        EXPECT_TRUE(ch == 0x1B || ch == '\r' || ch == '\n' || ch == '\b') << lang << ": byte " << int(ch);
      }
  }
}

// ------------------------------------------------------------ keys

struct KeyCase {
  // Taking a string_view keeps the length, so the case made of a single NUL byte stays one byte
  // long; `bytes` then holds its own copy.
  KeyCase(std::string_view b, int c) : bytes(b), code(c) {}
  std::string bytes;
  // Expected key code, or a negative number when the bytes must produce no event.
  int code;
};

// `term` is what the program is told, `keys` what the terminal really sends. The two are chosen
// separately, so that keys which do not belong to the TERM value can be tried as well.
struct KeyTable {
  const char* name;
  const char* term;
  std::vector<KeyCase> keys;
};

// Order matters: after entries with -1 there must come one with a real code, as only the next
// event can show that nothing came before it. Here "b" does that for the three entries ahead of
// it. Alt with a capital letter gives the code of the small one.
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
      {"\xc3\xa9", 0x82},    // é typed in UTF-8 comes back as its PC byte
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

// Puts the common keys first, so each table runs them before those of its own terminal.
std::vector<KeyCase> with(std::vector<KeyCase> more) {
  std::vector<KeyCase> all = common_keys();
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Function key n has the code kF1 + n - 1, so F2 is 0x121; F10 is the exception and arrives as
// kAltTap.
std::vector<KeyCase> xterm_keys() {
  namespace k = keys::xterm;
  return with({{k::up, kUp}, {k::down, kDown}, {k::left, kLeft}, {k::right, kRight}, {k::home, kHome},
               {k::end, kEnd}, {k::shift_tab, kShiftTab}, {k::f(2), kF1 + 1}, {k::ctrl_left, kCtrlLeft},
               {k::ctrl_right, kCtrlRight}, {k::ctrl_end, kCtrlEnd}});
}

// Used under the TERM values of tmux, screen and xterm, since a program inside tmux may be told
// any of them.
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

// Tried with TERM=xterm-256color, so these sequences must be understood even though TERM names
// another terminal.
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
  // Counts only the keys that must arrive, which keeps it level with the probe's own number.
  int n = 0;
  for (const KeyCase& k : table.keys) {
    t.send(k.bytes);
    if (k.code < 0) continue;  // nothing may arrive: the next key shows it
    // In the common list 17 keys arrive before the three silent entries, so "b" must be event 18.
    // Had one of the three made an event, it would have taken that number and its code would not
    // be that of "b". Waiting here also keeps a lone Esc apart from the bytes of the next entry.
    const auto r = wait_event(t, ++n);
    // Stops at the first lost key, because every later number would be off by one.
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
  // A full frame takes more than 2000 bytes, while a changed status row stays below 80, so this
  // threshold tells a whole repaint from an ordinary update.
  ASSERT_TRUE(t.wait_for([&] { return t.output_size() - before > 2000; })) << t.output_size() - before;
  ASSERT_TRUE(t.wait_stable(40ms));
  expect_cells(t, kColourCells);
  t.send("a");
  // Event number 1 for "a" shows that Ctrl+L was not passed on to the program.
  const auto r = wait_event(t, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, 'a');
}

// An Esc byte may also begin a longer sequence, so the backend has to wait a little before it
// reports the key. ESCDELAY sets that wait in milliseconds.
TEST(Keys, LoneEscActsPromptlyUnlessEscdelayIsSet) {
  struct Case {
    std::optional<std::string> escdelay;
    // With ESCDELAY at 600 the lower bound is 550, which leaves some slack for timers; the upper
    // bounds are wide enough for a busy machine.
    std::chrono::milliseconds at_least, below;
  };
  // Set but empty or not a number counts as unset.
  const Case cases[] = {{std::nullopt, 0ms, 400ms}, {"600", 550ms, 3000ms}, {"", 0ms, 400ms}, {"soon", 0ms, 400ms}};
  for (const Case& c : cases) {
    PtyTerm t(probe({{"ESCDELAY", c.escdelay}}));
    wait_started(t);
    // Taken before sending, so the measured time covers the whole wait and the lower bound holds.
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

TEST(Mouse, ReleaseActsAndPressDoesNothing) {
  for (const char* term : {"xterm-256color", "tmux-256color", "linux"}) {
    if (!has_terminfo(term)) continue;
    PtyTerm t(probe({{"TERM", term}}));
    wait_started(t);
    // Mode 1000 is the terminal's reporting of button presses and releases; without it no click
    // would be sent.
    EXPECT_EQ(t.dec_mode(1000), 1) << term;
    t.click(5, 10, 1);
    auto r = wait_event(t, 1);
    ASSERT_TRUE(r) << term << "\n" << t.dump();
    EXPECT_EQ(r->key, kMouseLeft) << term;
    EXPECT_EQ(r->row, 5) << term;
    EXPECT_EQ(r->col, 10) << term;
    EXPECT_TRUE(r->mouse) << term;

    // Button 3 has the code of Esc, and only the mouse flag tells it from the key. That this is
    // event 2 also shows that the first click, a press and a release, made one event and not two.
    t.click(12, 70, 3);
    r = wait_event(t, 2);
    ASSERT_TRUE(r) << term;
    EXPECT_EQ(r->key, 27) << term;
    EXPECT_TRUE(r->mouse) << term;

    // A press alone is no event: the next one is the key typed after it.
    const bool sgr = t.dec_mode(1006) == 1;
    // The report must be in the encoding the program asked for: mode 1006 means the SGR form,
    // otherwise the older one with three bytes.
    t.send(sgr ? keys::sgr_mouse(1, 2, 2, true) : keys::x10_mouse(1, 2, 2, true));
    t.send("z");
    r = wait_event(t, 3);
    ASSERT_TRUE(r) << term;
    EXPECT_EQ(r->key, 'z') << term;
  }
}

TEST(Mouse, WheelNotchesArriveAsEvents) {
  constexpr int kWheelUp = 0x111, kWheelDown = 0x112;
  struct Case {
    const char* term;
    std::string bytes;
    int key, row, col;
  };
  // Reports count from 1 and give the column first, so 11;6 is row 5, column 10. Button 64 is a
  // notch up, 65 a notch down. The older form adds 32 to each number and sends it as a character:
  // 64 is `, 65 is a, 11 is + and 6 is &.
  const Case cases[] = {
      {"xterm-256color", "\x1b[<64;11;6M", kWheelUp, 5, 10},
      {"xterm-256color", "\x1b[<65;11;6M", kWheelDown, 5, 10},
      {"tmux-256color", "\x1b[M`+&", kWheelUp, 5, 10},
      {"tmux-256color", "\x1b[Ma+&", kWheelDown, 5, 10},
  };
  for (const Case& c : cases) {
    if (!has_terminfo(c.term)) continue;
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
}

TEST(Mouse, VmouseNoLeavesTheMouseAlone) {
  PtyTerm t(probe({{"VMOUSE", "NO"}}));
  wait_started(t);
  // Not 0, which is what the mode reads after being switched off at exit: here the program must
  // not have touched it at all.
  EXPECT_EQ(t.dec_mode(1000), -1);
  // A report arriving anyway is swallowed, not typed.
  t.send(keys::sgr_mouse(1, 5, 10, false));
  t.send("z");
  // "z" being the first event shows that the mouse report before it made none.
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
    // Lets the whole update arrive before it is measured; otherwise late bytes would be missed
    // here and charged to the next press.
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
  // The probe puts the cursor 9 rows and 2 columns into its window, whose corner is at 3,3: row
  // 12, column 5.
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

TEST(Resize, RepaintsAtTheNewSize) {
  PtyTerm t(probe());
  wait_started(t);
  struct Size {
    int rows, cols;
  };
  // Grows, shrinks below the starting size and returns to it. The probe's window still fits in the
  // smallest, so its corner can be checked each time.
  const Size sizes[] = {{30, 100}, {20, 60}, {25, 80}};
  for (const Size& s : sizes) {
    t.resize(s.rows, s.cols);
    const std::string size = std::to_string(s.cols) + "x" + std::to_string(s.rows);
    // The size stands at the right of the last row with one blank after it: "100x30" has 6
    // characters, so it begins at column 100 - 1 - 6 = 93.
    ASSERT_TRUE(t.wait_for_text(s.rows - 1, s.cols - 1 - static_cast<int>(size.size()), size)) << t.dump();
    ASSERT_TRUE(t.wait_stable(40ms));
    // The last backdrop cell, just above the status row, proves that the repaint reached the far
    // corner of the new size.
    EXPECT_EQ(t.text_at(s.rows - 2, s.cols - 1, 1), "░") << t.dump();
    EXPECT_EQ(t.cell(s.rows - 2, s.cols - 1).attr(), 0x17);
    EXPECT_EQ(t.text_at(3, 3, 1), "┌");
    EXPECT_EQ(t.text_at(0, 1, 5), "Probe");
  }
  t.send("q");
  EXPECT_EQ(t.exit_code(), 0);
}

TEST(Resize, ASignalThatChangesNothingRepaintsNothing) {
  PtyTerm t(probe());
  wait_started(t);
  const std::size_t before = t.output_size();
  for (int i = 0; i < 50; ++i) t.signal(SIGWINCH);
  t.send("a");
  // The probe counts resizes as events too, so "a" can be number 1 only if none of the 50 signals
  // was reported as one.
  ASSERT_TRUE(wait_event(t, 1));
  ASSERT_TRUE(t.wait_stable(100ms));
  // Only the status row's few changed cells.
  EXPECT_LT(t.output_size() - before, 80u);
}

TEST(Resize, ABurstOfResizesRepaintsOnce) {
  PtyTerm t(probe());
  wait_started(t);
  std::size_t before = t.output_size();
  t.resize(30, 100);
  ASSERT_TRUE(t.wait_for_text(29, 93, "100x30")) << t.dump();
  ASSERT_TRUE(t.wait_stable(100ms));
  // Measures what a single repaint at 100x30 costs, from the same starting size as the burst
  // below; the return to 80x25 restores that start.
  const std::size_t one = t.output_size() - before;
  t.resize(25, 80);
  ASSERT_TRUE(t.wait_for_text(24, 74, "80x25")) << t.dump();
  ASSERT_TRUE(t.wait_stable(100ms));

  before = t.output_size();
  // Runs from 82x25 up to 100x30 with no waiting between steps, so the sizes pile up before the
  // program can answer each.
  for (int i = 1; i <= 10; ++i) t.resize(25 + i / 2, 80 + 2 * i);
  t.resize(30, 100);
  ASSERT_TRUE(t.wait_for_text(29, 93, "100x30")) << t.dump();
  ASSERT_TRUE(t.wait_stable(100ms));
  // Relative to the measured repaint, so it holds whatever one frame costs; a second full repaint
  // would go over it.
  EXPECT_LT(t.output_size() - before, 2 * one) << "one repaint takes " << one;
  EXPECT_EQ(t.text_at(28, 99, 1), "░") << t.dump();
}

// ------------------------------------------------------------ leaving

void expect_terminal_restored(const PtyTerm& t) {
  // Call this only when the program has ended or has said that it is suspended; before that the
  // restoring sequences may still be under way.
  EXPECT_FALSE(t.alt_screen()) << t.dump();
  EXPECT_TRUE(t.cursor().visible);
  EXPECT_EQ(t.dec_mode(1000), 0);  // mouse reporting off again
  EXPECT_EQ(t.dec_mode(1), 0);     // cursor keys back in normal mode
}

TEST(Exit, LeavesTheTerminalInNormalMode) {
  PtyTerm t(probe());
  wait_started(t);
  // Makes sure the alternate screen was in use, or finding it off after the exit would prove
  // nothing.
  EXPECT_TRUE(t.alt_screen());
  t.send("q");
  EXPECT_EQ(t.exit_code(), 0);
  expect_terminal_restored(t);
}

TEST(Exit, EndingSignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    PtyTerm t(probe());
    wait_started(t);
    t.signal(sig);
    // Gives the raw wait status, which can tell death by a signal from an ordinary exit, or
    // nothing if the program is still running when the time is up.
    const auto st = t.wait_exit();
    ASSERT_TRUE(st) << strsignal(sig);
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == sig) << strsignal(sig) << " status " << *st;
    expect_terminal_restored(t);
  }
}

// A crash gives the terminal back too, then dies by its signal; sent from
// outside, or the program's own abort() and a write through a null
// pointer.
TEST(Exit, CrashSignalsRestoreTheTerminalAndDieByTheirSignal) {
  const rlimit no_core{0, 0};
  // The limit passes to the children through fork and exec, so the crashes below write no core
  // files. It stays in force for the rest of this test process.
  setrlimit(RLIMIT_CORE, &no_core);
  struct Case {
    int sig;
    const char* key;  // typed, or nullptr to send the signal
  };
  // A signal that is sent arrives once, whereas a real fault comes back when its handler returns
  // to the same instruction, and abort() raises its signal from inside. The typed cases cover
  // these two.
  const Case cases[] = {{SIGSEGV, nullptr}, {SIGBUS, nullptr}, {SIGFPE, nullptr},
                        {SIGABRT, nullptr}, {SIGABRT, "!"},    {SIGSEGV, "%"}};
  for (const Case& c : cases) {
    PtyTerm t(probe());
    wait_started(t);
    if (c.key)
      t.send(c.key);
    else
      t.signal(c.sig);
    const auto st = t.wait_exit();
    ASSERT_TRUE(st) << strsignal(c.sig) << (c.key ? " typed" : " sent") << "\n" << t.dump();
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == c.sig)
        << strsignal(c.sig) << (c.key ? " typed" : " sent") << ", status " << *st;
    expect_terminal_restored(t);
  }
}

TEST(Exit, ASignalDuringWorkWaitsForTheWorkToFinish) {
  // Declared before the terminal, so the directory outlives the program that works in it;
  // work.done lands here because this is its current directory.
  testing_support::TempDir dir;
  e2e::Program p = probe();
  p.cwd = dir.path();
  PtyTerm t(p);
  wait_started(t);
  t.send("w");
  ASSERT_TRUE(t.wait_for_text(1, 0, "Working"));
  // The frame may still be on its way out; a signal then ends the program
  // as that output finishes, before the work begins.
  ASSERT_TRUE(t.wait_stable(30ms));
  // The work lasts 300 ms and the quiet spell before this took about 30, so the signal falls in
  // the middle of it.
  t.signal(SIGTERM);
  const auto st = t.wait_exit();
  ASSERT_TRUE(st);
  EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGTERM) << "status " << *st;
  // The probe creates the file only after its loop has finished, so finding it shows that the
  // signal was held back until then.
  EXPECT_TRUE(testing_support::file_exists(dir.file("work.done")));
  expect_terminal_restored(t);
}

TEST(Exit, AnUnknownTerminalIsReportedNotCrashedOn) {
  PtyTerm t(probe({{"TERM", "no-such-terminal"}}));
  EXPECT_EQ(t.exit_code(), 1);
  // The message goes to standard error, which is the same terminal, and is searched for anywhere
  // because the probe puts its own name in front.
  EXPECT_NE(t.screen_text().find("Cannot use the terminal (TERM=no-such-terminal)"), std::string::npos) << t.dump();
}

TEST(Suspend, GivesTheTerminalBackAndRepaintsOnResume) {
  PtyTerm t(probe());
  wait_started(t);
  t.send("s");
  ASSERT_TRUE(t.wait_for_text("Suspended. Press Enter.")) << t.dump();
  expect_terminal_restored(t);
  // The terminal is back in its normal line mode, which turns the carriage return into the newline
  // that the probe's getline() waits for.
  t.send("\r");
  ASSERT_TRUE(t.wait_for([&] { return t.alt_screen() && t.text_at(1, 0, 1) == "░"; })) << t.dump();
  // The probe counts "s" before it suspends but writes the status row after resuming, so this row
  // is also the sign that it is running again.
  const auto r = wait_event(t, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, 's');
  ASSERT_TRUE(t.wait_stable(40ms));
  expect_cells(t, kColourCells);
  // Mouse reporting was switched off for the suspension and has to be switched on again by the
  // resume.
  EXPECT_EQ(t.dec_mode(1000), 1);
  t.send("q");
  EXPECT_EQ(t.exit_code(), 0);
}

TEST(Suspend, PicksUpAResizeMadeMeanwhile) {
  PtyTerm t(probe());
  wait_started(t);
  t.send("s");
  ASSERT_TRUE(t.wait_for_text("Suspended. Press Enter."));
  // Sent while the program has given up the terminal and waits for a line, so the new size has to
  // be noticed when it resumes.
  t.resize(30, 100);
  t.send("\r");
  ASSERT_TRUE(t.wait_for_text(29, 93, "100x30")) << t.dump();
  ASSERT_TRUE(t.wait_stable(40ms));
  EXPECT_EQ(t.text_at(28, 99, 1), "░") << t.dump();
  EXPECT_EQ(t.text_at(3, 3, 1), "┌");
}

}  // namespace
