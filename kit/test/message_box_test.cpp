// SPDX-License-Identifier: MIT
#include "kit/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/testing/golden.h"
#include "kit/testing/scripted_terminal.h"

namespace kit {
namespace {

// Runs the message box and the scrolling text box on a scripted terminal and checks what they
// draw, which input they accept and what they leave behind. A test queues its events first, then
// calls the box, which takes them and returns when one closes it. A copy of the screen is kept at
// each wait for input, so the assertions look at those copies after the box has gone. The scripts
// end with an event that closes the box.
const std::string enter_prompt = " \x11\xC4\xD9 to continue ";
// These 28 characters set the width of the scrolling boxes below: with two frame columns and two
// margins they make 32. The plain prompt has 17 characters and makes 21 in the same way.
const std::string scroll_prompt = " \x18\x19 scroll, \x11\xC4\xD9 to continue ";

// The terminal is declared before the Ui because members are built in that order and the Ui is
// constructed from it. The callback set in the constructor holds a pointer to this object, so a
// Box has to stay where it was built; a copy would go on filling the frames of the first one.
struct Box {
  testing::ScriptedTerminal term;
  Ui ui;
  std::vector<Screen> frames;  // frames[n]: the screen after n events

  explicit Box(bool colour = true, int rows = 25, int cols = 80) : term(rows, cols, colour), ui(term) {
    // The backdrop is a shade character in an attribute that suits the display, so a test can tell
    // an untouched cell (0xB0) from a blank one that the box drew.
    ui.screen().fill(Rect{0, 0, rows, cols}, 0xB0, colour ? 0x17 : 0x07);
    ui.screen().hide_cursor();
    term.on_wait = [this](const Screen& s, int) { frames.push_back(s); };
  }
  // Events are only queued here. Nothing is consumed until a box is run, so this has to come
  // before the call under test.
  Box& script(const std::vector<Event>& events) {
    for (const Event& ev : events) term.event(ev);
    return *this;
  }
};

TEST(MessageBox, IsSizedToTextOrPromptAndCentred) {
  // Both boxes are five rows high: frame, blank, text, blank, frame. Text of 30 characters gives a
  // width of 34, while "Done." falls back on the 17-character prompt and gives 21. The text then
  // starts at 29 + (21 - 5) / 2 = 37, and in the wide box the prompt starts at 22 + (34 - 17) / 2
  // = 30, rounded down.
  struct Case { std::string text; int top, left, height, width, text_col, prompt_col; };
  const Case cases[] = {
      // 30 characters: wider than the prompt.
      {"Unable to open /bbs/FGROUPS.RA", 10, 22, 5, 34, 24, 30},
      // Shorter than the prompt: the prompt sets the width.
      {"Done.", 10, 29, 5, 21, 37, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Box box;
    box.script({Event::of_key(key::enter)});
    message_box(box.ui, c.text);
    // Frame 0 was taken at the first wait, before Enter closed the box. The live screen no longer
    // shows the box by now.
    const Screen& s = box.frames.at(0);
    const int bottom = c.top + c.height - 1, right = c.left + c.width - 1;
    EXPECT_EQ(s.at(c.top, c.left).ch, 0xDA);
    EXPECT_EQ(s.at(c.top, right).ch, 0xBF);
    EXPECT_EQ(s.at(bottom, c.left).ch, 0xC0);
    EXPECT_EQ(s.at(bottom, right).ch, 0xD9);
    EXPECT_EQ(s.at(c.top, c.left - 1).ch, 0xB0);
    EXPECT_EQ(s.at(c.top - 1, c.left).ch, 0xB0);
    // Margins blank, the text on the middle row.
    EXPECT_EQ(s.row_text(c.top + 1).substr(static_cast<std::size_t>(c.left + 1), static_cast<std::size_t>(c.width - 2)),
              std::string(static_cast<std::size_t>(c.width - 2), ' '));
    EXPECT_EQ(s.row_text(c.top + 2).substr(static_cast<std::size_t>(c.text_col), c.text.size()), c.text);
    EXPECT_EQ(s.at(c.top + 2, c.left + 1).ch, ' ');
    EXPECT_EQ(s.at(c.top + 2, right - 1).ch, ' ');
    EXPECT_EQ(s.row_text(c.top + 3).substr(static_cast<std::size_t>(c.left + 1), static_cast<std::size_t>(c.width - 2)),
              std::string(static_cast<std::size_t>(c.width - 2), ' '));
    EXPECT_EQ(s.row_text(bottom).substr(static_cast<std::size_t>(c.prompt_col), enter_prompt.size()), enter_prompt);
    // The bright attribute covers exactly the prompt, blanks at its ends included: 17 cells, from
    // offset 0 to 16. The frame cell just before it keeps the normal attribute.
    EXPECT_EQ(s.at(bottom, c.prompt_col).attr, 0x1F);
    EXPECT_EQ(s.at(bottom, c.prompt_col + 16).attr, 0x1F);
    EXPECT_EQ(s.at(bottom, c.prompt_col - 1).attr, 0x17);
  }
}

TEST(MessageBox, UsesTheBoxAttributesOfTheDisplay) {
  struct Case { bool colour; std::uint8_t normal, bright, shadow; };
  // The box for "Done." covers rows 10 to 14 and columns 29 to 49, so its shadow falls on column
  // 50 and row 15. The shadow changes the attribute only, and the shade character stays.
  for (const Case& c : {Case{true, 0x17, 0x1F, 0x07}, Case{false, 0x07, 0x0F, 0x70}}) {
    Box box(c.colour);
    box.script({Event::of_key(key::esc)});
    message_box(box.ui, "Done.");
    const Screen& s = box.frames.at(0);
    EXPECT_EQ(s.at(10, 29).attr, c.normal);   // frame
    EXPECT_EQ(s.at(12, 37).attr, c.normal);   // text
    EXPECT_EQ(s.at(14, 31).attr, c.bright);   // prompt
    EXPECT_EQ(s.at(11, 50).attr, c.shadow);   // right-hand shadow
    EXPECT_EQ(s.at(15, 30).attr, c.shadow);   // bottom shadow
    EXPECT_EQ(s.at(15, 30).ch, 0xB0);
  }
}

TEST(MessageBox, ClosesOnEnterOrEscOnlyAndRestoresTheScreen) {
  struct Case { const char* name; std::vector<Event> script; int beeps; };
  const Case cases[] = {
      {"Enter", {Event::of_key(key::enter)}, 0},
      {"Esc", {Event::of_key(key::esc)}, 0},
      {"the right button", {Event::right_click(3, 3)}, 0},
      {"other keys beep", {Event::of_key('x'), Event::of_key(key::down), Event::of_key(key::space), Event::of_key(key::enter)}, 3},
      {"a left release is refused silently", {Event::left_click(12, 30), Event::left_click(0, 0), Event::of_key(key::esc)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box box;
    // Taken before the box opens, after the constructor has hidden the cursor; the comparison at
    // the end therefore covers the cursor as well as the cells.
    const Screen before = box.ui.screen();
    box.script(c.script);
    message_box(box.ui, "Unable to open /bbs/FGROUPS.RA");
    EXPECT_EQ(box.term.beeps(), c.beeps);
    // Events left over would mean that the box closed too early, and a script that ran out would
    // mean that it missed the closing event.
    EXPECT_EQ(box.term.remaining(), 0u);
    EXPECT_EQ(box.term.exhausted(), 0);
    EXPECT_EQ(box.ui.screen(), before);
  }
}

TEST(MessageBox, GoldenScreen) {
  Box box;
  box.script({Event::of_key(key::enter)});
  message_box(box.ui, "Unable to open /bbs/FGROUPS.RA");
  EXPECT_TRUE(testing::matches_golden(box.frames.at(0), "kit/test/golden/message_box.screen"));
}

std::vector<std::string> numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("Line " + std::to_string(i));
  return lines;
}

TEST(TextBox, ShowsEveryLineFromTheMarginWhenTheyFit) {
  // Twelve lines in 16 rows leave two rows for the frame and two blank ones, so the text fills
  // rows 6 to 17 with nothing to scroll. The leading blanks of the first line have to survive, as
  // the check of row 6 shows.
  const std::vector<std::string> about = {
      "     The Varnel!", "Version 1.00  06-26-93", "", "a", "b", "c", "d", "e", "f", "", "g",
      "a contact line that is the longest",  // 34 characters
  };
  Box box;
  box.script({Event::of_key(key::down), Event::of_key(key::enter)});
  text_box(box.ui, about, 16);
  EXPECT_EQ(box.term.beeps(), 1);  // nothing to scroll
  const Screen& s = box.frames.at(0);
  // 16 rows high, 34 + 4 wide, centred: rows 4..19, columns 20..57.
  EXPECT_EQ(s.at(4, 20).ch, 0xDA);
  EXPECT_EQ(s.at(19, 57).ch, 0xD9);
  EXPECT_EQ(s.at(4, 19).ch, 0xB0);
  EXPECT_EQ(s.at(3, 20).ch, 0xB0);
  EXPECT_EQ(s.row_text(5).substr(21, 36), std::string(36, ' '));
  EXPECT_EQ(s.row_text(6).substr(20, 38), "\xB3      The Varnel!" + std::string(19, ' ') + "\xB3");
  EXPECT_EQ(s.row_text(7).substr(22, 22), "Version 1.00  06-26-93");
  EXPECT_EQ(s.row_text(8).substr(21, 36), std::string(36, ' '));
  EXPECT_EQ(s.row_text(17).substr(22, 34), "a contact line that is the longest");
  EXPECT_EQ(s.row_text(18).substr(21, 36), std::string(36, ' '));
  EXPECT_EQ(s.row_text(19).substr(30, 17), enter_prompt);
}

TEST(TextBox, ScrollsLinesThatDoNotFit) {
  // The number is that of the topmost line after the key, counted from 1.
  struct Step { int key; int first_shown; };
  struct Case {
    const char* name;
    int lines, height, rows;
    int top, left, width;  // of the box
    std::vector<Step> steps;
  };
  // The highest possible first line is lines - shown + 1: 30 - 21 + 1 = 10 in the first case and 5
  // - 2 + 1 = 4 in the second. A page moves by the lines shown but stops there, so Page Down goes
  // 1, 3, 4 and not 5. Keys pressed at either end do not beep, unlike those in a box with nothing
  // to scroll.
  const Case cases[] = {
      // 30 lines on a 25-row screen: the box takes the whole height, 21 lines show.
      {"taller than the screen", 30, 0, 25, 0, 23, 32,
       {{key::up, 1}, {key::down, 2}, {key::down, 3}, {key::end, 10}, {key::down, 10}, {key::up, 9},
        {key::page_up, 1}, {key::page_down, 10}, {key::home, 1}, {key::page_down, 10}}},
      // Five lines in a six-row box: two show at a time.
      {"taller than its box", 5, 6, 25, 9, 23, 32,
       {{key::page_down, 3}, {key::page_down, 4}, {key::page_up, 2}, {key::page_up, 1}, {key::end, 4},
        {key::home, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box box(true, c.rows, 80);
    std::vector<Event> script;
    for (const Step& s : c.steps) script.push_back(Event::of_key(s.key));
    script.push_back(Event::of_key(key::enter));
    const Screen before = box.ui.screen();
    box.script(script);
    text_box(box.ui, numbered(c.lines), c.height);
    EXPECT_EQ(box.term.beeps(), 0);
    EXPECT_EQ(box.ui.screen(), before);
    ASSERT_EQ(box.frames.size(), c.steps.size() + 1);
    const Screen& first = box.frames[0];
    // A height of 0 leaves the size to the box, which then fills all the rows of the screen.
    const int bottom = c.top + (c.height ? c.height : c.rows) - 1;
    EXPECT_EQ(first.at(c.top, c.left).ch, 0xDA);
    EXPECT_EQ(first.at(bottom, c.left + c.width - 1).ch, 0xD9);
    EXPECT_EQ(first.row_text(bottom).substr(static_cast<std::size_t>(c.left + 2), scroll_prompt.size()), scroll_prompt);
    EXPECT_EQ(first.row_text(c.top + 2).substr(static_cast<std::size_t>(c.left + 2), 7), "Line 1 ");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const std::string expected = "Line " + std::to_string(c.steps[i].first_shown);
      EXPECT_EQ(box.frames[i + 1].row_text(c.top + 2).substr(static_cast<std::size_t>(c.left + 2), expected.size() + 1),
                expected + " ")
          << "after key " << i + 1;
    }
  }
}

}  // namespace
}  // namespace kit
