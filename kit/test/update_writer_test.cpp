// SPDX-License-Identifier: MIT
// The bytes of an update between two virtual screens, with an xterm's
// sequences and renditions written as <attribute>.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "kit/term/update_writer.h"

namespace kit::term {
namespace {

// Checks the exact bytes planned for turning one virtual screen into another. The tests supply two
// sets of functions, one for cursor motions and erasing and one for renditions and characters, and
// the planner combines them into a string along with the cursor position and attribute it ends in.
// When a change cannot be written this way, there is no plan at all. The expected strings
// therefore depend on the lengths of the sequences defined here, and altering one can change which
// way is shortest.
std::string csi(int n, char final) { return "\033[" + std::to_string(n) + final; }

Motions xterm_motions() {
  Motions m;
  // Positions count from 0 in the kit and from 1 in the sequences, hence the added 1. The relative
  // motions and the erase take a count and pass it on unchanged.
  m.address = [](int r, int c) { return "\033[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H"; };
  m.to_row = [](int r) { return csi(r + 1, 'd'); };
  m.to_column = [](int c) { return csi(c + 1, 'G'); };
  m.down = [](int n) { return csi(n, 'B'); };
  m.up = [](int n) { return csi(n, 'A'); };
  m.left = [](int n) { return csi(n, 'D'); };
  m.right = [](int n) { return csi(n, 'C'); };
  m.erase = [](int n) { return csi(n, 'X'); };
  // The line feed is taken to keep the column, which is why reaching the start of the next line
  // needs a return after it.
  m.down1 = "\n";
  m.up1 = "\033[A";
  m.left1 = "\b";
  m.return1 = "\r";
  m.clear_eol = "\033[K";
  return m;
}

// Byte 0x01 stands for a character only curses can write; attribute 0x70
// for one whose blanks an erase does not give.
Looks test_looks() {
  Looks l;
  // The old attribute is ignored and only the new one written, so the expected strings show
  // exactly where a rendition is set.
  l.change = [](int, int to) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "<%02X>", to);
    return std::string(buf);
  };
  l.glyph = [](std::uint8_t ch) -> std::optional<std::string> {
    if (ch == 0x01) return std::nullopt;
    return std::string(1, static_cast<char>(ch));
  };
  l.erases_as_blank = [](int a) { return a != 0x70; };
  return l;
}

constexpr std::uint8_t kBlue = 0x17, kBright = 0x1F, kBar = 0x70;

TEST(UpdateWriter, SendsOnlyTheChangedCellsTheShortestWay) {
  struct Case {
    const char* name;
    std::function<void(Screen& was, Screen& now)> change;
    Position cursor;
    std::string bytes;
  };
  // Lengths decide between the ways. Five blanks at the end of a line cost more than the 3 bytes
  // of the erase, but three cost the same and are written. Two lines up and one left takes 4 + 1
  // bytes, against 6 for a full address.
  const Case cases[] = {
      {"one cell, the cursor unknown: addressed, its rendition set",
       [](Screen&, Screen& now) { now.put(2, 4, 'X', kBright); }, {}, "\033[3;5H<1F>X"},
      {"one cell in the rendition the terminal is in", [](Screen&, Screen& now) { now.put(2, 4, 'X', kBlue); }, {},
       "\033[3;5HX"},
      {"the cell under the cursor: no move", [](Screen&, Screen& now) { now.put(2, 4, 'X', kBlue); }, {2, 4}, "X"},
      {"two cells in one rendition: it is set once",
       [](Screen&, Screen& now) { now.text(2, 4, "XY", kBright); }, {2, 4}, "<1F>XY"},
      {"two unchanged cells between: written again rather than moved over",
       [](Screen& was, Screen& now) {
         // Writing "bc" again costs 2 bytes, while any sequence that moves over it costs 4.
         was.text(2, 0, "abcdef", kBlue);
         now.text(2, 0, "XbcYef", kBlue);
       },
       {2, 0}, "XbcY"},
      {"far apart on a line: a column address",
       [](Screen&, Screen& now) {
         now.put(2, 0, 'X', kBlue);
         now.put(2, 15, 'Y', kBlue);
       },
       {2, 0}, "X\033[16GY"},
      {"the line below, same column: a line feed", [](Screen&, Screen& now) { now.put(2, 3, 'X', kBlue); }, {1, 3},
       "\nX"},
      {"the start of the line below: line feed and return", [](Screen&, Screen& now) { now.put(2, 0, 'X', kBlue); },
       {1, 5}, "\n\rX"},
      {"two lines up, one column left", [](Screen&, Screen& now) { now.put(1, 4, 'X', kBlue); }, {3, 5},
       "\033[2d\bX"},
      {"a cell in the last column: the next line is addressed",
       [](Screen&, Screen& now) {
         // After the last column the cursor's place is not relied on, because terminals differ in
         // when they wrap. A line feed and return would be shorter, but a full address is
         // expected.
         now.put(1, 19, 'X', kBlue);
         now.put(2, 0, 'Y', kBlue);
       },
       {1, 19}, "X\033[3;1HY"},
      {"blanks to the end of the line: erased to there",
       [](Screen& was, Screen&) { was.text(2, 10, "abcde", kBlue); }, {}, "\033[3;11H\033[K"},
      {"a few blanks: written, an erase being no shorter",
       [](Screen& was, Screen&) { was.text(2, 10, "abc", kBlue); }, {}, "\033[3;11H   "},
      {"blanks within a line: erased and moved over",
       [](Screen& was, Screen& now) {
         // The erase leaves the cursor where it was, at column 2, so a column address has to
         // follow it before the Z.
         was.text(2, 2, "abcdefgh", kBlue);
         now.put(2, 12, 'Z', kBlue);
       },
       {}, "\033[3;3H\033[8X\033[13GZ"},
      {"blanks whose erase would look otherwise: written",
       [](Screen& was, Screen& now) {
         was.fill(Rect{2, 0, 1, 20}, 'a', kBar);
         now.fill(Rect{2, 0, 1, 20}, 'a', kBar);
         now.text(2, 10, "     ", kBar);
       },
       {}, "\033[3;11H<70>     "},
      {"nothing changed, the cursor shown elsewhere: only the move", [](Screen&, Screen& now) {
         now.show_cursor_at(4, 7);
       },
       {0, 0}, "\033[5;8H"},
      {"the cursor shown after the change: moved there at the end",
       [](Screen&, Screen& now) {
         // Writing X leaves the cursor in column 5, and two backspaces take it to 3.
         now.put(2, 4, 'X', kBlue);
         now.show_cursor_at(2, 3);
       },
       {2, 4}, "X\b\b"},
  };
  for (const Case& c : cases) {
    Screen was(5, 20), now(5, 20);
    was.fill(Rect{0, 0, 5, 20}, ' ', kBlue);
    now.fill(Rect{0, 0, 5, 20}, ' ', kBlue);
    c.change(was, now);
    const auto u = plan_update(was, now, 5, 20, c.cursor, kBlue, {}, xterm_motions(), test_looks());
    // Asserted rather than expected, since the plan is dereferenced next.
    ASSERT_TRUE(u) << c.name;
    EXPECT_EQ(u->bytes, c.bytes) << c.name;
  }
}

TEST(UpdateWriter, SaysWhereItLeavesTheTerminal) {
  Screen was(5, 20), now(5, 20);
  now.text(1, 2, "ab", kBright);
  auto u = plan_update(was, now, 5, 20, {}, kPlainAttr, {}, xterm_motions(), test_looks());
  ASSERT_TRUE(u);
  EXPECT_EQ(u->bytes, "\033[2;3H<1F>ab");
  // With no cursor to show, the terminal is left just after the last cell written: column 2 plus
  // two characters is 4. The caller needs this and the attribute as the starting point of the next
  // update.
  EXPECT_EQ(u->cursor, (Position{1, 4}));
  EXPECT_EQ(u->attr, kBright);

  now.show_cursor_at(3, 0);
  u = plan_update(was, now, 5, 20, {}, kPlainAttr, {}, xterm_motions(), test_looks());
  ASSERT_TRUE(u);
  EXPECT_EQ(u->cursor, (Position{3, 0}));
}

TEST(UpdateWriter, LeavesToCursesWhatItCannotWrite) {
  struct Case {
    const char* name;
    int row, col;
    std::uint8_t ch;
    bool written;
  };
  // One cell that cannot be written is enough to give up the whole update. The position 4, 19
  // passed below names the corner cell that must not be written.
  const Case cases[] = {
      {"a character of the alternate set", 2, 2, 0x01, false},
      {"the bottom-right cell", 4, 19, 'X', false},
      {"the cell beside it", 4, 18, 'X', true},
  };
  for (const Case& c : cases) {
    Screen was(5, 20), now(5, 20);
    now.put(c.row, c.col, c.ch, kBlue);
    const auto u = plan_update(was, now, 5, 20, {}, kPlainAttr, {4, 19}, xterm_motions(), test_looks());
    EXPECT_EQ(u.has_value(), c.written) << c.name;
  }
}

// Only the first `cols` columns are the terminal's: a change beyond them is
// not sent.
TEST(UpdateWriter, KeepsToTheTerminalsSize) {
  Screen was(5, 20), now(5, 20);
  now.put(1, 15, 'X', 0x07);
  const auto u = plan_update(was, now, 5, 10, {}, 0x07, {}, xterm_motions(), test_looks());
  ASSERT_TRUE(u);
  // An empty plan is still a plan: nothing needs sending, which differs from the missing one that
  // hands the update to curses.
  EXPECT_EQ(u->bytes, "");
}

}  // namespace
}  // namespace kit::term
