// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"

namespace kit {
namespace {

// Checks where boxes are placed and what a window does to the screen beneath it while it is open
// and after it closes. A window draws its frame and shadow when constructed and puts the covered
// cells back when destroyed, so the tests that check this give it an inner scope and compare
// screens after it.
TEST(Placement, CentresByThePcRuleAndMovesBoxesThatRunOver) {
  struct Case { int requested, size, last, expected; };
  // The centred values follow from halving both numbers separately and rounding down: 24 / 2 - 13
  // / 2 = 12 - 6 = 6, where halving the difference would give 5. A box of 10 asked for at 20 would
  // end at 29, so it moves to 15; one larger than the screen starts at 0.
  for (const Case& c : {Case{-1, 12, 24, 6}, Case{-1, 40, 79, 19}, Case{-1, 13, 24, 6},
                        Case{-1, 61, 79, 9}, Case{20, 10, 24, 15}, Case{-1, 30, 24, 0},
                        Case{5, 4, 24, 5}}) {
    EXPECT_EQ(place_row(c.requested, c.size, c.last), c.expected)
        << c.requested << " " << c.size << " " << c.last;
  }
}

TEST(Window, RestoresEveryCellItAndItsShadowCovered) {
  testing::ScriptedTerminal term;
  Ui ui(term);
  // Neighbouring cells get different letters, so cells put back one place off would be noticed.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ui.screen().put(r, c, static_cast<std::uint8_t>('a' + (r + c) % 26), 0x17);
  ui.screen().hide_cursor();
  const Screen before = ui.screen();
  {
    Window w(ui, Rect{5, 10, 6, 20}, colour_scheme, " Title ");
    w.text(2, 2, "hello", 0x1F);
    ui.screen().show_cursor_at(7, 12);
    EXPECT_EQ(ui.screen().at(5, 10).ch, glyph::top_left);
    EXPECT_EQ(ui.screen().row_text(5).substr(16, 7), " Title ");
  }
  EXPECT_EQ(ui.screen(), before);
}

TEST(Window, ShadowKeepsCharactersAndTakesTheRightAttribute) {
  struct Case { bool colour; std::uint8_t under; std::uint8_t expected; };
  // The shadow is 0x07 on a colour display unless the cell already has that attribute; then it is
  // 0x70, or it would not show.
  for (const Case& c : {Case{true, 0x17, 0x07}, Case{true, 0x07, 0x70}, Case{false, 0x07, 0x70},
                        Case{false, 0x17, 0x70}}) {
    testing::ScriptedTerminal term(25, 80, c.colour);
    Ui ui(term);
    ui.screen().fill(Rect{0, 0, 25, 80}, 0xB0, c.under);
    Window w(ui, Rect{5, 10, 6, 20}, colour_scheme);
    // Right-hand column from the second row to one below; bottom row from
    // the second column to one right of the window.
    for (int r = 6; r <= 11; ++r) {
      EXPECT_EQ(ui.screen().at(r, 30).attr, c.expected);
      EXPECT_EQ(ui.screen().at(r, 30).ch, 0xB0);
    }
    for (int col = 11; col <= 30; ++col) EXPECT_EQ(ui.screen().at(11, col).attr, c.expected);
    EXPECT_EQ(ui.screen().at(5, 30).attr, c.under);
    EXPECT_EQ(ui.screen().at(11, 10).attr, c.under);
  }
}

TEST(Window, IsClippedOnASmallScreen) {
  testing::ScriptedTerminal term(12, 40);
  Ui ui(term);
  const Screen before = ui.screen();
  {
    Window w(ui, Rect{-1, -1, 16, 60}, colour_scheme, " Big ");
    EXPECT_EQ(w.rect().top, 0);
    EXPECT_EQ(w.rect().left, 0);
  }
  EXPECT_EQ(ui.screen(), before);
}

}  // namespace
}  // namespace kit
