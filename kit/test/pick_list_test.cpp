// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/pick_list.h"
#include "kit/testing/golden.h"
#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"

namespace kit {
namespace {

using testing::ScriptedTerminal;

// Drives the pick list with scripted keys, clicks and wheel notches and checks the choice it
// returns, the marks it changes and the frames it shows. The tests build items, pass them with a
// script to a common runner, and get back a record of the run. Helpers then locate the frame in a
// saved screen and read its lines, so most checks work on what a user would see. The result counts
// items from 1, with 0 for leaving without a choice, whereas the option for the first highlighted
// item counts from 0.
Event k(int code) { return Event::of_key(code); }

// The items get a text and no mark, so Space has nothing to switch on them.
std::vector<PickItem> items_of(const std::vector<std::string>& texts) {
  std::vector<PickItem> items;
  for (const auto& t : texts) items.push_back(PickItem{t});
  return items;
}

// Two digits keep the texts equally long up to 99, and the number always starts at offset 5, where
// the scrolling test reads it back.
std::vector<PickItem> numbered(int n) {
  std::vector<std::string> texts;
  char buf[16];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, "Item %02d", i);
    texts.push_back(buf);
  }
  return items_of(texts);
}

// The menu row and the visible cursor give the restore check something to catch: a list that hid
// the cursor or left it elsewhere would fail, as would one that spoiled the top row.
void backdrop(Ui& ui) {
  ui.screen().fill(Rect{0, 0, ui.screen().rows(), ui.screen().cols()}, glyph::light_shade, 0x17);
  ui.screen().text(0, 0, " Groups  Disks ", 0x70);
  ui.screen().show_cursor_at(3, 5);
}

// The result starts at -1, which is neither a choice nor the 0 for leaving, so a run that never
// set it cannot pass for either.
struct Outcome {
  int result = -1;
  std::vector<Screen> frames;  // what was shown at each wait, in order
  int beeps = 0;
  std::vector<int> beep_at;
  int presents = 0;
};

// Runs a list over a backdrop; checks that the script was used up and that
// the screen, cursor included, is as it was before.
Outcome run_list(std::vector<PickItem>& items, const PickListOptions& options, const std::vector<Event>& script,
                 int rows = 25, int cols = 80) {
  ScriptedTerminal term(rows, cols, true);
  for (const Event& ev : script) term.event(ev);
  Ui ui(term);
  backdrop(ui);
  // Copied after the backdrop is drawn and before the list opens. A later copy would already
  // contain the list.
  const Screen before = ui.screen();
  Outcome out;
  // The callback refers to the local record, which is safe to do because the terminal ends with
  // this function too. It has to be set before the list runs, or the first frame is lost.
  term.on_wait = [&](const Screen& frame, int) { out.frames.push_back(frame); };
  out.result = pick_list(ui, items, options);
  EXPECT_EQ(ui.screen(), before) << "screen not restored";
  EXPECT_EQ(term.remaining(), 0u);
  EXPECT_EQ(term.exhausted(), 0);
  // The counters are copied out because the terminal is gone once the function returns.
  out.beeps = term.beeps();
  out.beep_at = term.beep_at();
  out.presents = term.presents();
  return out;
}

// The frame drawn on the screen, found from its corners.
Rect frame_on(const Screen& s) {
  // The scan goes row by row and takes the first top-left corner it meets, so the backdrop must
  // not contain that character.
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c) {
      if (s.at(r, c).ch != glyph::top_left) continue;
      // The rectangle starts as the corner cell alone and grows to the right and then down until
      // its edges reach the other corners. Its right and bottom are the last column and row inside
      // it, not one past them.
      Rect rect{r, c, 1, 1};
      while (s.at(r, rect.right()).ch != glyph::top_right && rect.right() < s.cols()) ++rect.width;
      while (s.at(rect.bottom(), c).ch != glyph::bottom_left && rect.bottom() < s.rows()) ++rect.height;
      return rect;
    }
  return Rect{};
}

std::string inner_text(const Screen& s, const Rect& r, int line) {
  return s.row_text(r.top + 1 + line).substr(static_cast<std::size_t>(r.left + 1),
                                             static_cast<std::size_t>(r.width - 2));
}

// With the margins, the blank of an unmarked line's mark column goes too, so such a line reads
// "Alpha" and a marked one keeps its check mark in front.
std::string trimmed(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  return t;
}

// The highlighted lines (reverse across the whole inside of the frame).
std::vector<std::string> highlighted(const Screen& s) {
  const Rect r = frame_on(s);
  // All matching lines are collected, not just the first, so that a test comparing with a single
  // text also fails when an old highlight was left behind.
  std::vector<std::string> lines;
  for (int line = 0; line < r.height - 2; ++line) {
    bool reverse = true;
    // Margins count as well: one cell in another attribute is enough for the line not to be
    // highlighted.
    for (int c = r.left + 1; c < r.right(); ++c) reverse = reverse && s.at(r.top + 1 + line, c).attr == 0x70;
    if (reverse) lines.push_back(trimmed(inner_text(s, r, line)));
  }
  return lines;
}

TEST(PickList, MovesTheHighlightScrollsAndStopsAtTheEnds) {
  struct Case {
    const char* what;
    std::vector<Event> script;
    int first;
    int result;
    std::string shown_highlighted, shown_first;  // in the frame before the last event
  };
  // Row 4 is the first line of text whatever the scroll position, so after End this click falls on
  // Item 14 and not on Item 01.
  const Event click_first_line = Event::left_click(4, 40);  // 19 rows high, from row 3
  // Seventeen lines show at a time and a page is one less, 16: from 1 to 17, and from 30 back to
  // 14. The window moves only as far as the highlight needs, so the first line shown is 30 - 16 =
  // 14 at the end. A start index of 19 means Item 20, placed on the bottom line with 20 - 16 = 4
  // at the top. Six wheel notches give 1 + 18 = 19, and the window then starts at 3.
  const std::vector<Case> cases = {
      {"enter", {k(key::enter)}, 0, 1, "Item 01", "Item 01"},
      {"down twice", {k(key::down), k(key::down), k(key::enter)}, 0, 3, "Item 03", "Item 01"},
      {"up at the top stops", {k(key::up), k(key::up), k(key::enter)}, 0, 1, "Item 01", "Item 01"},
      {"down at the bottom stops", {k(key::end), k(key::down), k(key::down), k(key::enter)}, 0, 30, "Item 30", "Item 14"},
      {"page down to line 17", {k(key::page_down), k(key::enter)}, 0, 17, "Item 17", "Item 01"},
      {"page down stops at the end", {k(key::page_down), k(key::page_down), k(key::enter)}, 0, 30, "Item 30", "Item 14"},
      {"down past the window scrolls by one", {k(key::page_down), k(key::down), k(key::enter)}, 0, 18, "Item 18", "Item 02"},
      {"page up from the end", {k(key::end), k(key::page_up), k(key::enter)}, 0, 14, "Item 14", "Item 14"},
      {"page up stops at the top", {k(key::end), k(key::page_up), k(key::page_up), k(key::enter)}, 0, 1, "Item 01", "Item 01"},
      {"up above the window scrolls by one", {k(key::end), k(key::page_up), k(key::up), k(key::enter)}, 0, 13, "Item 13", "Item 13"},
      {"home", {k(key::page_down), k(key::down), k(key::home), k(key::enter)}, 0, 1, "Item 01", "Item 01"},
      {"first item given", {k(key::enter)}, 19, 20, "Item 20", "Item 04"},
      {"esc leaves", {k(key::page_down), k(key::esc)}, 0, 0, "Item 17", "Item 01"},
      {"right click leaves", {k(key::down), Event::right_click(12, 40)}, 0, 0, "Item 02", "Item 01"},
      {"click on a scrolled line", {k(key::end), click_first_line}, 0, 14, "Item 30", "Item 14"},
      // The wheel moves the highlight three lines a notch, wherever the
      // pointer is.
      {"wheel down a notch", {Event::wheel(1, 10, 40), k(key::enter)}, 0, 4, "Item 04", "Item 01"},
      {"wheel down past the window", {Event::wheel(1, 0, 0), Event::wheel(1, 0, 0), Event::wheel(1, 0, 0),
                                      Event::wheel(1, 0, 0), Event::wheel(1, 0, 0), Event::wheel(1, 0, 0),
                                      k(key::enter)}, 0, 19, "Item 19", "Item 03"},
      {"wheel down stops at the end", {k(key::end), k(key::up), Event::wheel(1, 10, 40), k(key::enter)}, 0, 30,
       "Item 30", "Item 14"},
      {"wheel up a notch", {k(key::end), Event::wheel(-1, 10, 40), k(key::enter)}, 0, 27, "Item 27", "Item 14"},
      {"wheel up stops at the top", {k(key::down), Event::wheel(-1, 10, 40), k(key::enter)}, 0, 1, "Item 01",
       "Item 01"},
  };
  for (const Case& c : cases) {
    auto items = numbered(30);
    PickListOptions o;
    o.title = " Numbers ";
    o.first = c.first;
    const Outcome out = run_list(items, o, c.script);
    EXPECT_EQ(out.result, c.result) << c.what;
    EXPECT_EQ(out.beeps, 0) << c.what;
    // One frame is taken for each wait and each wait takes one event, so the counts agree and the
    // last frame is the one before the closing event. It is asserted because back() needs at least
    // one frame.
    ASSERT_EQ(out.frames.size(), c.script.size()) << c.what;
    const Screen& shown = out.frames.back();
    const Rect r = frame_on(shown);
    // The title of 9 characters plus 2 fills the minimum of 11 inside the frame, which makes 13
    // columns. The 17 lines and two frame rows make 19.
    EXPECT_EQ(r, (Rect{3, 33, 19, 13})) << c.what;
    EXPECT_EQ(highlighted(shown), std::vector<std::string>{c.shown_highlighted}) << c.what;
    EXPECT_EQ(trimmed(inner_text(shown, r, 0)), c.shown_first) << c.what;
    // 17 lines in order from the first shown.
    const int first_shown = std::stoi(c.shown_first.substr(5));
    EXPECT_EQ(trimmed(inner_text(shown, r, 16)), "Item " + std::to_string(first_shown + 16)) << c.what;
  }
}

TEST(PickList, ShortListsStopAtTheirEnds) {
  struct Case { std::vector<Event> script; int result; };
  // With all three lines in view a page is larger than the way left, so the highlight stops on the
  // last or the first item and does not wrap round.
  for (const Case& c : {Case{{k(key::page_down), k(key::enter)}, 3},
                        Case{{k(key::down), k(key::down), k(key::down), k(key::down), k(key::enter)}, 3},
                        Case{{k(key::end), k(key::page_up), k(key::enter)}, 1}}) {
    auto items = items_of({"One", "Two", "Three"});
    const Outcome out = run_list(items, PickListOptions{}, c.script);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(frame_on(out.frames.back()).height, 5);
  }
}

TEST(PickList, LeftClickChoosesALineAndIsIgnoredElsewhereWithoutABeep) {
  // Five items: frame rows 9 to 15, columns 33 to 45; lines on rows 10 to 14.
  struct Case { const char* what; std::vector<Event> script; int result; };
  // Columns 34 to 44 choose, margins included, while 33 and 45 are the frame. In the last case the
  // seven clicks must neither close the list nor move the highlight: the one Down after them leads
  // from item 1 to item 2.
  const std::vector<Case> cases = {
      {"middle line", {Event::left_click(12, 40)}, 3},
      {"left margin of the first line", {Event::left_click(10, 34)}, 1},
      {"right margin of the last line", {Event::left_click(14, 44)}, 5},
      {"frame, title, shadow and backdrop",
       {Event::left_click(9, 40), Event::left_click(15, 40), Event::left_click(12, 33), Event::left_click(12, 45),
        Event::left_click(12, 46), Event::left_click(16, 40), Event::left_click(0, 0), k(key::down), k(key::enter)},
       2},
  };
  for (const Case& c : cases) {
    auto items = items_of({"Alpha", "Bravo", "Charlie", "Delta", "Echo"});
    PickListOptions o;
    o.title = " Pick ";
    const Outcome out = run_list(items, o, c.script);
    EXPECT_EQ(frame_on(out.frames.front()), (Rect{9, 33, 7, 13})) << c.what;
    EXPECT_EQ(out.result, c.result) << c.what;
    EXPECT_EQ(out.beeps, 0) << c.what;
  }
}

TEST(PickList, OtherKeysBeepAndChangeNothing) {
  auto items = items_of({"Alpha", "Bravo"});
  const Outcome plain = run_list(items, PickListOptions{},
                                 {k(key::down), k('x'), k(key::space), k(key::left), k(key::f2), k(key::tab),
                                  k(key::alt('g')), k(key::enter)});
  EXPECT_EQ(plain.result, 2);
  // Events are counted from 1. Down is the first and Enter the eighth, both accepted, so the six
  // keys between them beep as 2 to 7.
  EXPECT_EQ(plain.beep_at, (std::vector<int>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(highlighted(plain.frames.back()), std::vector<std::string>{"Bravo"});

  // In the marking form Space is taken, except on a line that has no mark.
  std::uint16_t mark = 0;
  // The second item has no mark to point to. The fourth event, Space on that line, therefore beeps
  // although the first one was accepted.
  std::vector<PickItem> marked = {PickItem{"Alpha", &mark}, PickItem{"Bravo"}};
  PickListOptions o;
  o.marking = true;
  const Outcome marking = run_list(marked, o, {k(key::space), k('x'), k(key::down), k(key::space), k(key::esc)});
  EXPECT_EQ(marking.beep_at, (std::vector<int>{2, 4}));
  // Leaving with Esc does not take the mark back, since it was changed in place when Space was
  // pressed.
  EXPECT_EQ(mark, 1);
}

TEST(PickList, SpaceOrAClickOnTheMarkColumnSwitchesTheMarkInPlace) {
  struct Case {
    const char* what;
    std::vector<Event> script;
    std::vector<std::uint16_t> marks;
    int result;
    std::string highlighted_line;  // in the frame before the last event
  };
  const Event sp = k(key::space);
  // Switching turns any non-zero value into 0 and 0 into 1, so the third mark goes 7, 0, 1 and its
  // first value does not come back. A click on the mark column keeps the list open and needs
  // another event to end it; a click elsewhere on the line closes it at once, and the last frame
  // then still highlights "Alpha".
  const std::vector<Case> cases = {
      {"mark", {sp, k(key::enter)}, {1, 1, 7}, 1, "\xFB Alpha"},
      {"twice leaves a blank as it was", {sp, sp, k(key::esc)}, {0, 1, 7}, 0, "Alpha"},
      {"twice leaves a mark as it was", {k(key::down), sp, sp, k(key::enter)}, {0, 1, 7}, 2, "\xFB Bravo"},
      {"any non-zero value unmarks", {k(key::end), sp, k(key::enter)}, {0, 1, 0}, 3, "Charlie"},
      {"and marking again gives 1", {k(key::end), sp, sp, k(key::enter)}, {0, 1, 1}, 3, "\xFB Charlie"},
      {"unmark everything", {k(key::end), sp, k(key::up), sp, k(key::esc)}, {0, 0, 0}, 0, "Bravo"},
      // Lines on rows 11 to 13, the marks in column 35, the text from 37.
      {"a click on the mark column marks, and the list goes on", {Event::left_click(11, 35), k(key::enter)},
       {1, 1, 7}, 1, "\xFB Alpha"},
      {"a click on another line's mark moves there and unmarks", {Event::left_click(12, 35), k(key::esc)},
       {0, 0, 7}, 0, "Bravo"},
      {"a click on the rest of a line chooses it", {Event::left_click(13, 38)}, {0, 1, 7}, 3, "Alpha"},
      {"so does one on the margin before the mark", {Event::left_click(12, 34)}, {0, 1, 7}, 2, "Alpha"},
      {"and on the blank after it", {Event::left_click(12, 36)}, {0, 1, 7}, 2, "Alpha"},
  };
  for (const Case& c : cases) {
    // The items point into this vector, so it must not grow while they are in use. It is built
    // anew for each case because the list writes to it.
    std::vector<std::uint16_t> marks = {0, 1, 7};
    std::vector<PickItem> items = {PickItem{"Alpha", &marks[0]}, PickItem{"Bravo", &marks[1]},
                                   PickItem{"Charlie", &marks[2]}};
    PickListOptions o;
    o.title = " Marks ";
    o.marking = true;
    const Outcome out = run_list(items, o, c.script);
    EXPECT_EQ(marks, c.marks) << c.what;
    EXPECT_EQ(out.result, c.result) << c.what;
    const Screen& shown = out.frames.back();
    EXPECT_EQ(highlighted(shown), std::vector<std::string>{c.highlighted_line}) << c.what;
    // Every line shows its mark in the first column after the margin.
    const Rect r = frame_on(shown);
    for (int line = 0; line < 3; ++line) {
      // The marks are read after the list has closed, yet they fit the last frame because no
      // script ends with an event that switches a mark.
      const std::uint8_t ch = shown.at(r.top + 1 + line, r.left + 2).ch;
      EXPECT_EQ(ch, marks[static_cast<std::size_t>(line)] ? glyph::check_mark : ' ') << c.what << " line " << line;
    }
  }
}

TEST(PickList, WidthComesFromTheLongestItemWithMinimaInsideTheFrame) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::string title;
    bool marking;
    int row, col;
    Rect expected;
  };
  // The inside is the largest of 11, the title plus 2, and the longest item plus 2 margins, or
  // plus 4 when there is a mark column. The title of 21 characters gives 23 and a frame of 25; the
  // marking item of 49 gives 53 and 55. A position of -1 centres, and 20, 70 is moved back to 18,
  // 67, where 7 rows and 13 columns end on the last row and column.
  const std::vector<Case> cases = {
      {"at least 11 inside", {"ab"}, "", false, -1, -1, Rect{11, 33, 3, 13}},
      {"title plus 2 inside", {"ab"}, " A much longer title ", false, -1, -1, Rect{11, 27, 3, 25}},
      {"title that just fits", {"ab"}, " Choices ", false, -1, -1, Rect{11, 33, 3, 13}},
      {"longest item plus margins", {std::string(20, 'y'), "z"}, " T ", false, -1, -1, Rect{10, 27, 4, 24}},
      {"mark and its blank", {std::string(49, 'x')}, " T ", true, -1, -1, Rect{11, 12, 3, 55}},
      {"given position", {"a", "b", "c", "d", "e"}, "", false, 2, 3, Rect{2, 3, 7, 13}},
      {"given position moved to fit", {"a", "b", "c", "d", "e"}, "", false, 20, 70, Rect{18, 67, 7, 13}},
  };
  for (const Case& c : cases) {
    auto items = items_of(c.texts);
    PickListOptions o;
    o.title = c.title;
    o.marking = c.marking;
    o.row = c.row;
    o.col = c.col;
    const Outcome out = run_list(items, o, {k(key::esc)});
    ASSERT_EQ(out.frames.size(), 1u) << c.what;
    const Screen& shown = out.frames[0];
    const Rect r = frame_on(shown);
    EXPECT_EQ(r, c.expected) << c.what;
    const std::string top = shown.row_text(r.top).substr(static_cast<std::size_t>(r.left),
                                                         static_cast<std::size_t>(r.width));
    if (!c.title.empty()) {
      // At least one piece of the frame's rule has to remain on each side of the title, which is
      // where its plus 2 comes from.
      EXPECT_NE(top.find("\xC4" + c.title + "\xC4"), std::string::npos) << c.what;
    }
    // The first item starts after the margin (and the mark with its blank).
    const std::string line = inner_text(shown, r, 0);
    // These items have no marks of their own, but the marking form still keeps the column and its
    // blank free, so the text starts at offset 3 instead of 1.
    EXPECT_EQ(line.substr(c.marking ? 3 : 1, c.texts[0].size()), c.texts[0]) << c.what;
    EXPECT_EQ(line.back(), ' ') << c.what << ": right margin";
  }
}

TEST(PickList, FitsTheVisibleLinesToASmallScreen) {
  auto items = numbered(30);
  // Twelve rows less the frame leave 10 lines, so after End the list shows items 21 to 30.
  const Outcome out = run_list(items, PickListOptions{}, {k(key::end), k(key::enter)}, 12, 40);
  EXPECT_EQ(out.result, 30);
  const Rect r = frame_on(out.frames.back());
  EXPECT_EQ(r, (Rect{0, 13, 12, 13}));
  EXPECT_EQ(highlighted(out.frames.back()), std::vector<std::string>{"Item 30"});
  EXPECT_EQ(trimmed(inner_text(out.frames.back(), r, 0)), "Item 21");
}

TEST(PickList, AnEmptyListShowsNothing) {
  std::vector<PickItem> none;
  for (bool marking : {false, true}) {
    PickListOptions o;
    o.title = " Nothing ";
    o.marking = marking;
    // The script is empty, so a list that waited for input even once would fail the runner's check
    // for running out of events.
    const Outcome out = run_list(none, o, {});
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.presents, 0);
    EXPECT_TRUE(out.frames.empty());
  }
}

TEST(PickList, MarkingListScrolledGolden) {
  // The vector gets its full size at once, because the items keep pointers to its elements.
  std::vector<std::uint16_t> marks(24, 0);
  marks[0] = marks[3] = marks[18] = marks[20] = 1;
  std::vector<PickItem> items;
  for (int i = 0; i < 24; ++i) {
    // The literal is split after the escape because "b" and "e" are hexadecimal digits and would
    // otherwise be read as part of it.
    items.push_back(PickItem{"Line " + std::to_string(i + 1) + (i % 5 == 0 ? " \x81" "ber" : ""),
                             &marks[static_cast<std::size_t>(i)]});
  }
  PickListOptions o;
  o.title = " Golden ";
  o.marking = true;
  const Outcome out = run_list(items, o, {k(key::page_down), k(key::down), k(key::down), k(key::space), k(key::esc)});
  EXPECT_EQ(marks[18], 0);
  EXPECT_TRUE(testing::matches_golden(out.frames.back(), "kit/test/golden/pick_marking.screen"));
}

}  // namespace
}  // namespace kit
