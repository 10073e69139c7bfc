// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "kit/testing/golden.h"
#include "kit/testing/scripted_terminal.h"
#include "mount/ui/mount_ui.h"

namespace mount {
namespace {

using kit::testing::ScriptedTerminal;

// Something on the screen that the text must cover and the key bring back.
void paint(kit::Ui& ui) {
  kit::Screen& s = ui.screen();
  // The letters shift by one from row to row and from column to column, so a part put back one
  // cell off would differ from what was there.
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c) s.put(r, c, static_cast<std::uint8_t>('a' + (r + c) % 26), 0x4E);
  s.show_cursor_at(5, 7);
}

TEST(ConsoleText, WritesFromTheTopLeftWrapsScrollsWaitsAndPutsTheScreenBack) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<int, std::string>> rows;  // rows expected to hold text
    int cursor_row, cursor_col;
  };
  const std::string long_path(100, 'p');
  std::string many;
  std::vector<std::pair<int, std::string>> scrolled;
  for (int i = 0; i < 26; ++i) {
    many += "line " + std::to_string(i) + "\n";
    if (i >= 2) scrolled.emplace_back(i - 2, "line " + std::to_string(i));
  }
  for (const Case& c :
       {Case{"failure text", "\n\nUnable to open /bbs/FGROUPS.RA!\n", {{2, "Unable to open /bbs/FGROUPS.RA!"}}, 3, 0},
        Case{"wrapped", "\n\n" + long_path + "!\n", {{2, long_path.substr(0, 80)}, {3, long_path.substr(80) + "!"}}, 4, 0},
        Case{"scrolled", many, scrolled, 24, 0},
        Case{"no newline at the end", "abc", {{0, "abc"}}, 0, 3}}) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal term;
    term.key('x');
    kit::Ui ui(term);
    paint(ui);
    const kit::Screen before = ui.screen();
    int waits = 0;
    kit::Screen shown;
    // The frame is copied during the wait, because the old screen is back before show_console_text
    // returns.
    term.on_wait = [&](const kit::Screen& frame, int) {
      ++waits;
      shown = frame;
    };
    show_console_text(ui, c.text);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(term.remaining(), 0u);  // one key taken
    EXPECT_EQ(ui.screen(), before);
    for (int r = 0; r < shown.rows(); ++r) {
      std::string expected;
      for (const auto& [row, text] : c.rows)
        if (row == r) expected = text;
      // A row the case does not list must be 80 blanks, so any painted letter left under the text
      // fails here.
      expected.resize(80, ' ');
      EXPECT_EQ(shown.row_text(r), expected) << "row " << r;
      for (int col = 0; col < shown.cols(); ++col) ASSERT_EQ(shown.at(r, col).attr, 0x17) << r << "," << col;
    }
    EXPECT_EQ(shown.cursor, (kit::Cursor{c.cursor_row, c.cursor_col, true}));
  }
}

TEST(ConsoleText, MonochromeUsesItsNormalAttribute) {
  ScriptedTerminal term(25, 80, false);
  kit::Ui ui(term);
  kit::Screen shown;
  term.on_wait = [&](const kit::Screen& frame, int) { shown = frame; };
  show_console_text(ui, "\n\nUnable to open /bbs/FILES.RA!\n");
  // The first cell holds text and the last one only the fill, so both ways of writing to the
  // screen are checked for the attribute.
  EXPECT_EQ(shown.at(2, 0).attr, 0x07);
  EXPECT_EQ(shown.at(24, 79).attr, 0x07);
  EXPECT_TRUE(kit::testing::matches_golden(shown, "mount/ui/test/golden/failure_text_mono.screen"));
}

}  // namespace
}  // namespace mount
