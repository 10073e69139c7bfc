// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"

namespace kit {
namespace {

// The shadow's attribute comes from what lay under it when the window
// opened; a redraw must not take it from the shadow itself.
TEST(Window, RedrawKeepsTheShadowAttribute) {
  // Colour over 0x17 gives 0x07 and over 0x07 gives 0x70, so choosing again from the shadow itself
  // would swap the two.
  struct Case { bool colour; std::uint8_t under, shadow; };
  for (const Case& c : {Case{true, 0x17, 0x07}, Case{true, 0x07, 0x70}, Case{false, 0x07, 0x70}}) {
    testing::ScriptedTerminal term(25, 80, c.colour);
    Ui ui(term);
    ui.screen().fill(Rect{0, 0, 25, 80}, 0xB0, c.under);
    Window w(ui, Rect{5, 10, 6, 20}, colour_scheme);
    w.text(2, 2, "overwritten", 0x1F);
    w.redraw();
    // The window spans rows 5 to 10 and columns 10 to 29, so these are the shadow's corner, its
    // top end and its left end.
    EXPECT_EQ(ui.screen().at(11, 30).attr, c.shadow);
    EXPECT_EQ(ui.screen().at(6, 30).attr, c.shadow);
    EXPECT_EQ(ui.screen().at(11, 11).attr, c.shadow);
    EXPECT_EQ(ui.screen().row_text(7).substr(12, 11), std::string(11, ' '));
  }
}

TEST(Geometry, MainWindowAndShadowFollowTheScreenSize) {
  struct Case { int last_row, last_column; Rect main, covered; };
  // Last row 24 gives height 24 - 5 = 19, so rows 3 to 21, and the shadow takes row 22.
  for (const Case& c : {Case{24, 79, {3, 3, 19, 74}, {3, 3, 20, 75}},
                        Case{29, 99, {3, 3, 24, 94}, {3, 3, 25, 95}},
                        Case{19, 59, {3, 3, 14, 54}, {3, 3, 15, 55}}}) {
    EXPECT_EQ(main_window_rect(c.last_row, c.last_column), c.main) << c.last_row << "x" << c.last_column;
    EXPECT_EQ(with_shadow(c.main), c.covered) << c.last_row << "x" << c.last_column;
  }
  testing::ScriptedTerminal term(25, 80);
  Ui ui(term);
  EXPECT_EQ(main_window_rect(ui), (Rect{3, 3, 19, 74}));
}

}  // namespace
}  // namespace kit
