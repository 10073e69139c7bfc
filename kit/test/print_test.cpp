// SPDX-License-Identifier: MIT
// A failed comparison names cells, events and form ends in words.
#include <gtest/gtest.h>

#include "kit/event.h"
#include "kit/form.h"
#include "kit/screen.h"

namespace kit {
namespace {

using ::testing::PrintToString;

// Checks the text that failed assertions print for the kit's own types, so that a mismatch can be
// read without decoding numbers.
TEST(Printing, CellsRectsAndScreensReadAsTextAndHex) {
  EXPECT_EQ(PrintToString(Cell{'A', 0x17}), "{'A' 0x41, attr 0x17}");
  // A character outside ASCII shows as '#', and its hexadecimal code tells which one it was.
  EXPECT_EQ(PrintToString(Cell{0xDA, 0x70}), "{'#' 0xDA, attr 0x70}");
  EXPECT_EQ(PrintToString(Rect{3, 3, 19, 74}), "{top 3, left 3, 19 high, 74 wide}");
  Screen s(2, 3);
  s.text(0, 0, "ab", 0x1F);
  s.show_cursor_at(1, 2);
  // The third cell was not written and shows the blank and attribute 07 that a new screen starts
  // with.
  EXPECT_EQ(PrintToString(s), "2x3 screen, cursor (1, 2) shown\n  |ab |\n  |   |\nattributes:\n  1F1F07\n  070707\n");
}

TEST(Printing, EventsAndFormEndsByName) {
  struct Case { Event event; const char* shown; };
  for (const Case& c : {Case{Event::of_key(key::f2), "F2"}, Case{Event::of_key(key::alt('e')), "Alt+E"},
                        Case{Event::of_key('x'), "'x'"}, Case{Event::of_key(key::shift_tab), "Shift+Tab"},
                        Case{Event::left_click(5, 10), "left button at (5, 10)"},
                        Case{Event::right_click(2, 3), "right button at (2, 3)"},
                        Case{Event::of_key(key::esc), "Esc"}})
    EXPECT_EQ(PrintToString(c.event), c.shown);
  // The same key reads differently as a form end: the event above is just "Alt+E".
  EXPECT_EQ(PrintToString(FormEnd::alt_e), "Alt+E (Quit)");
  EXPECT_EQ(PrintToString(FormEnd::f2), "F2");
}

}  // namespace
}  // namespace kit
