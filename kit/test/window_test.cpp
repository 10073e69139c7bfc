// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"

namespace kit {
namespace {

// The shadow's attribute comes from what lay under it when the window
// opened; a redraw must not take it from the shadow itself.
TEST(Window, RedrawKeepsTheShadowAttribute) {
  struct Case { bool colour; std::uint8_t under, shadow; };
  for (const Case& c : {Case{true, 0x17, 0x07}, Case{true, 0x07, 0x70}, Case{false, 0x07, 0x70}}) {
    testing::ScriptedTerminal term(25, 80, c.colour);
    Ui ui(term);
    ui.screen().fill(Rect{0, 0, 25, 80}, 0xB0, c.under);
    Window w(ui, Rect{5, 10, 6, 20}, colour_scheme);
    w.text(2, 2, "overwritten", 0x1F);
    w.redraw();
    EXPECT_EQ(ui.screen().at(11, 30).attr, c.shadow);
    EXPECT_EQ(ui.screen().at(6, 30).attr, c.shadow);
    EXPECT_EQ(ui.screen().at(11, 11).attr, c.shadow);
    EXPECT_EQ(ui.screen().row_text(7).substr(12, 11), std::string(11, ' '));
  }
}

}  // namespace
}  // namespace kit
