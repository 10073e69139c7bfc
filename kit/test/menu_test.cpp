// SPDX-License-Identifier: MIT
#include "kit/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/testing/golden.h"
#include "kit/testing/scripted_terminal.h"

namespace kit {
namespace {

// The program's menu, as its shell defines it.
constexpr MenuEntry groups_items[] = {
    {"Select Groups", {}, 10, "Select Groups as disk designators"},
    {},
    {"DOS Shell", {}, 13, "Perform DOS functions and then return"},
    {},
    {"Quit", {}, 27, "Leave varnel"},
};
// A \b marks the character after it as the hot key and takes up no cell itself. The two Attributes
// entries need it, as both would otherwise answer to O; marked, they answer to N and F.
constexpr MenuEntry disks_items[] = {
    {"Mount A Disk", {}, 100, "Place a disk online"},
    {"Dismount A Disk", {}, 110, "Take a disk offline"},
    {"O\bnline Attributes", {}, 120, "Change online attributes"},
    {"O\bffline Attributes", {}, 130, "Change offline attributes"},
};
// An entry with a pull-down carries code 0, while About has no items and yields its own 999. The
// blanks inside " Groups " and " Disks " belong to the entry: they are lit with it and take
// clicks.
constexpr MenuEntry bar[] = {
    {" Groups ", groups_items, 0, "Mark groups as disks, shell, quit"},
    {" Disks ", disks_items, 0, "Mount, dismount and their attributes"},
    {"About", {}, 999, "Version and information"},
};

// Each value is the one before plus that entry's width plus a gap of three: " Groups " is 8 wide,
// so 1 + 8 + 3 = 12, and " Disks " is 7 wide, so 12 + 7 + 3 = 22. Keep this in step with the texts
// in bar.
constexpr int bar_columns[] = {1, 12, 22};

Event k(int code) { return Event::of_key(code); }
Event click(int row, int col) { return Event::left_click(row, col); }

// Runs the menu over the main screen's backdrop and keeps the frame shown
// before each event was read: frames[n] is the screen after n events.
struct Session {
  // Must stay declared before ui, which is constructed from it; members are initialised in order
  // of declaration.
  testing::ScriptedTerminal term;
  Ui ui;
  std::vector<Screen> frames;
  // Starts at -1 so that a run that never stored a result can't pass for 0, the result of closing
  // the menu without a choice.
  int result = -1;

  // Draws what the menu will cover before any event is read, so a test can copy ui.screen() after
  // construction and compare it with the screen once the menu has closed.
  explicit Session(bool colour = true, int rows = 25, int cols = 80) : term(rows, cols, colour), ui(term) {
    ui.screen().fill(Rect{0, 0, rows, cols}, 0xB0, colour ? 0x17 : 0x07);
    draw_menu_bar(ui, bar);
    ui.screen().hide_cursor();
    // Stores a copy, since the screen goes on changing after the wait. The hook holds this, so a
    // Session has to stay where it was constructed.
    term.on_wait = [this](const Screen& s, int) { frames.push_back(s); };
  }
  // The whole script is queued before run_menu starts. A script need not close the menu: several
  // tests pass an empty one and look only at frames[0], taken before the first read.
  Session& run(int first, MenuOpening opening, const std::vector<Event>& script) {
    for (const Event& ev : script) term.event(ev);
    result = run_menu(ui, bar, first, opening);
    return *this;
  }
};

// Looks at the first cell of each entry. For Groups and Disks that is a blank, 0x47 when lit; for
// About it is the hot letter itself, 0x4F when lit, hence the two values. They are the colour
// attributes, so on a mono session this finds nothing.
int lit_entry(const Screen& s) {
  for (int i = 0; i < 3; ++i)
    if (s.at(0, bar_columns[i]).attr == 0x47 || s.at(0, bar_columns[i]).attr == 0x4F) return i;
  return -1;
}
// A pull-down's top left corner, 0xDA, stands in row 1 right below its entry's first column. The
// test must be for the corner and not for any frame character: the Groups frame spans columns 1 to
// 17 and so puts a horizontal line in column 12, where Disks would begin.
int open_pull_down(const Screen& s) {
  for (int i = 0; i < 3; ++i)
    if (s.at(1, bar_columns[i]).ch == 0xDA) return i;
  return -1;
}

TEST(HotKey, IsTheMarkedCharacterOrTheFirstUpperCaseLetterOrDigit) {
  struct Case { std::string_view text; char hot; std::string_view shown; };
  // A marked letter comes back in upper case: "O\bnline" gives N. Without a mark the scan takes
  // the first capital or digit from the left, so "set 2 Up" gives 2 and not U. A mark with nothing
  // after it gives 0 and does not fall back to the A.
  for (const Case& c : {Case{" Groups ", 'G', " Groups "}, Case{"Mount A Disk", 'M', "Mount A Disk"},
                        Case{"O\bnline Attributes", 'N', "Online Attributes"},
                        Case{"O\bffline Attributes", 'F', "Offline Attributes"},
                        Case{"set 2 Up", '2', "set 2 Up"}, Case{"quiet", 0, "quiet"}, Case{"", 0, ""},
                        Case{"Ab\b", 0, "Ab"}}) {
    std::string buffer;
    EXPECT_EQ(hot_key(c.text), c.hot) << c.text;
    EXPECT_EQ(shown_text(c.text, buffer), c.shown) << c.text;
  }
}

TEST(MenuBar, EntriesStandFromColumnOneThreeColumnsApart) {
  struct Case { int row, col, entry; };
  // The columns are the first and last of each entry and the cells just outside them. The last
  // case has a column inside Groups but lies in row 1, which is not the bar.
  for (const Case& c : {Case{0, 0, -1}, Case{0, 1, 0}, Case{0, 8, 0}, Case{0, 9, -1}, Case{0, 11, -1},
                        Case{0, 12, 1}, Case{0, 18, 1}, Case{0, 19, -1}, Case{0, 22, 2}, Case{0, 26, 2},
                        Case{0, 27, -1}, Case{1, 2, -1}}) {
    EXPECT_EQ(bar_entry_at(bar, c.row, c.col), c.entry) << c.row << "," << c.col;
  }
  testing::ScriptedTerminal term;
  Ui ui(term);
  draw_menu_bar(ui, bar);
  // Five blanks part Groups from Disks, the gap of three and one from each entry, but four part
  // Disks from About, which has no blank of its own. The text ends after 27 columns, and 27 + 53 =
  // 80.
  EXPECT_EQ(ui.screen().row_text(0), std::string("  Groups     Disks    About") + std::string(53, ' '));
}

TEST(Menu, HighlightsAndOpensPullDownsAsTheRulesSay) {
  // What must be lit and open once the key has been handled; open is -1 when no pull-down shows.
  struct Step { int key; int lit, open; };
  struct Case {
    const char* name;
    int first;
    MenuOpening opening;
    int lit, open;  // before the first key
    std::vector<Step> steps;
  };
  // Moving along the bar opens pull-downs only once the menu is in its opening mode: after a hot
  // key, or after an Alt tap once one has been opened. About has nothing to open but does not end
  // that mode, so Left from it opens Disks. In the third case Home on About moves to Groups and
  // opens it, while the End that follows stays at 0, 0 because it now moves inside the pull-down.
  const Case cases[] = {
      {"after an Alt tap Right only moves, Down opens", 0, MenuOpening::alt_tap, 0, -1,
       {{key::right, 1, -1}, {key::down, 1, 1}}},
      {"after Alt+G Right opens Disks, leaves About lit, wraps and opens Groups", 0, MenuOpening::hot_key, 0, 0,
       {{key::right, 1, 1}, {key::right, 2, -1}, {key::right, 0, 0}}},
      {"after an Alt tap moves wrap and only highlight until a pull-down opened", 0, MenuOpening::alt_tap, 0, -1,
       {{key::left, 2, -1}, {key::home, 0, -1}, {key::end, 2, -1}, {key::right, 0, -1}, {key::enter, 0, 0},
        {key::left, 2, -1}, {key::left, 1, 1}, {key::right, 2, -1}, {key::home, 0, 0}, {key::end, 0, 0}}},
      {"Alt+A only highlights About", 2, MenuOpening::hot_key, 2, -1, {{key::left, 1, 1}}},
      {"letters and Alt+letters on the bar highlight and activate", 2, MenuOpening::alt_tap, 2, -1,
       {{'d', 1, 1}, {key::alt('g'), 0, 0}, {key::alt('a'), 2, -1}, {'G', 0, 0}, {key::alt('d'), 1, 1}}},
      {"a left release over a bar entry acts as its Alt+hot key", 0, MenuOpening::alt_tap, 0, -1,
       {{key::mouse_left, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Event> script;
    // A Step holds just a key code, so mouse_left stands for a click at a fixed place: column 14,
    // within the columns 12 to 18 of Disks.
    for (const Step& s : c.steps) script.push_back(s.key == key::mouse_left ? click(0, 14) : k(s.key));
    Session session;
    session.run(c.first, c.opening, script);
    // One frame comes before the first key, so step i is judged by frames[i + 1]. This is an
    // ASSERT because the indexing below would run past the end if frames were short.
    ASSERT_GE(session.frames.size(), c.steps.size() + 1);
    EXPECT_EQ(lit_entry(session.frames[0]), c.lit);
    EXPECT_EQ(open_pull_down(session.frames[0]), c.open);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(lit_entry(session.frames[i + 1]), c.steps[i].lit) << "after key " << i + 1;
      EXPECT_EQ(open_pull_down(session.frames[i + 1]), c.steps[i].open) << "after key " << i + 1;
    }
    EXPECT_EQ(session.term.beeps(), 0);
  }
}

TEST(Menu, YieldsTheChosenCodeOrZero) {
  struct Case {
    const char* name;
    int first;
    MenuOpening opening;
    std::vector<Event> script;
    // A result of 0 means the menu closed without a choice. beeps counts the refused keys; in the
    // case with x, Up, Alt+M and F2 that is four, as the closing Esc is accepted.
    int result, beeps;
  };
  const MenuOpening tap = MenuOpening::alt_tap, hot = MenuOpening::hot_key;
  // Entry i of a pull-down stands in row 2 + i, separators included: row 5 in Disks is entry 3,
  // code 130, and row 4 in Groups is entry 2, code 13. Letters pick within the open pull-down,
  // Alt+letters pick on the bar, so Alt+M beeps though M is Mount's hot key. A click on About
  // yields 999 at once while no pull-down is open, but from an open one it only moves the
  // highlight, and Enter must follow.
  const Case cases[] = {
      {"Alt+A, Enter", 2, hot, {k(key::enter)}, 999, 0},
      {"Alt+A, Down", 2, hot, {k(key::down)}, 999, 0},
      {"n", 1, hot, {k('n')}, 120, 0},
      {"N", 1, hot, {k('N')}, 120, 0},
      {"f", 1, hot, {k('f')}, 130, 0},
      {"F", 1, hot, {k('F')}, 130, 0},
      {"o matches nothing and beeps", 1, hot, {k('o'), k(key::esc)}, 0, 1},
      {"m and d", 1, hot, {k('m')}, 100, 0},
      {"d in Disks", 1, hot, {k('d')}, 110, 0},
      {"Enter on the first", 1, hot, {k(key::enter)}, 100, 0},
      {"Up wraps to the last", 1, hot, {k(key::up), k(key::enter)}, 130, 0},
      {"Down wraps to the first", 1, hot, {k(key::down), k(key::down), k(key::down), k(key::down), k(key::enter)}, 100, 0},
      {"End, Home", 1, hot, {k(key::end), k(key::home), k(key::enter)}, 100, 0},
      {"Down from Select Groups skips the separator", 0, hot, {k(key::down), k(key::enter)}, 13, 0},
      {"Up from Select Groups wraps to Quit", 0, hot, {k(key::up), k(key::enter)}, 27, 0},
      {"Down, Down, Down wraps past both separators", 0, hot, {k(key::down), k(key::down), k(key::down), k(key::enter)}, 10, 0},
      {"End", 0, hot, {k(key::end), k(key::enter)}, 27, 0},
      {"q", 0, hot, {k('q')}, 27, 0},
      {"S", 0, hot, {k('S')}, 10, 0},
      {"Esc in a pull-down closes everything", 0, hot, {k(key::down), k(key::esc)}, 0, 0},
      {"the right button in a pull-down", 1, hot, {Event::right_click(3, 15)}, 0, 0},
      {"Esc on the bar", 0, tap, {k(key::esc)}, 0, 0},
      {"the right button on the bar", 0, tap, {Event::right_click(0, 3)}, 0, 0},
      {"keys the bar refuses beep", 0, tap, {k('x'), k(key::up), k(key::alt('m')), k(key::f2), k(key::esc)}, 0, 4},
      {"keys a pull-down refuses beep", 0, hot, {k('o'), k(key::alt('m')), k(key::page_down), k(key::space), k(key::esc)}, 0, 4},
      {"Alt+D in the Groups pull-down moves to Disks", 0, hot, {k(key::alt('d')), k(key::enter)}, 100, 0},
      {"Left from Groups leaves About lit", 0, hot, {k(key::left), k(key::enter)}, 999, 0},
      {"after an Alt tap Right, Right, Enter", 0, tap, {k(key::right), k(key::right), k(key::enter)}, 999, 0},
      {"after an Alt tap Right, Down, Enter", 0, tap, {k(key::right), k(key::down), k(key::enter)}, 100, 0},
      {"a release on the bar, then on a pull-down entry", 0, tap, {click(0, 14), click(5, 20)}, 130, 0},
      {"a release on a Groups entry", 0, hot, {click(4, 5)}, 13, 0},
      {"a release on About in the open menu", 0, tap, {click(0, 26)}, 999, 0},
      {"releases on a separator, the frame, elsewhere and the open entry do nothing", 0, hot,
       {click(3, 5), click(1, 5), click(2, 1), click(10, 60), click(0, 40), click(0, 3), k(key::enter)}, 10, 0},
      {"a release on About from a pull-down only moves there", 0, hot, {click(0, 24), k(key::enter)}, 999, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.run(c.first, c.opening, c.script);
    EXPECT_EQ(session.result, c.result);
    EXPECT_EQ(session.term.beeps(), c.beeps);
    // No event may be left over: a menu that closed too early could still give the right result,
    // and this would show it.
    EXPECT_EQ(session.term.remaining(), 0u);
    EXPECT_EQ(session.term.exhausted(), 0);
  }
}

TEST(Menu, UsesTheFixedMenuColours) {
  // In mono the lit hot letter has the same attribute as the rest of the lit entry, 0x70; in
  // colour it differs, 0x4F against 0x47.
  struct Case { bool colour; std::uint8_t normal, hot, lit, hot_lit, description, shadow; };
  for (const Case& c : {Case{true, 0x71, 0x74, 0x47, 0x4F, 0x47, 0x07}, Case{false, 0x07, 0x0F, 0x70, 0x70, 0x70, 0x70}}) {
    SCOPED_TRACE(c.colour ? "colour" : "mono");
    Session session(c.colour);
    session.run(1, MenuOpening::hot_key, {});
    const Screen& s = session.frames.at(0);
    struct Cell { int row, col; std::uint8_t attr; };
    // Disks' frame covers columns 12 to 33 and rows 1 to 6, with the lit bar filling columns 13 to
    // 32 between the sides. The shadow is one column to the right, 34, and one row below, 7,
    // starting a column in. Entry text begins in column 14, so the marked second letters of Online
    // and Offline are hot in column 15 and the O before them is normal.
    const Cell cells[] = {
        {0, 0, c.normal}, {0, 1, c.normal}, {0, 2, c.hot}, {0, 3, c.normal}, {0, 12, c.lit}, {0, 13, c.hot_lit},
        {0, 14, c.lit}, {0, 18, c.lit}, {0, 19, c.normal}, {0, 22, c.hot}, {0, 23, c.normal}, {0, 79, c.normal},
        // The Disks pull-down, its first entry lit.
        {1, 12, c.normal}, {2, 12, c.normal}, {2, 13, c.lit}, {2, 14, c.hot_lit}, {2, 15, c.lit}, {2, 32, c.lit},
        {2, 33, c.normal}, {3, 13, c.normal}, {3, 14, c.hot}, {3, 15, c.normal}, {4, 14, c.normal}, {4, 15, c.hot},
        {5, 15, c.hot}, {6, 20, c.normal},
        {2, 34, c.shadow}, {7, 34, c.shadow}, {7, 13, c.shadow},
        {24, 0, c.description}, {24, 1, c.description}, {24, 79, c.description},
    };
    for (const Cell& cell : cells) EXPECT_EQ(s.at(cell.row, cell.col).attr, cell.attr) << cell.row << "," << cell.col;
  }
}

TEST(Menu, PullDownsHangBelowTheirEntryWithSeparatorsJoinedToTheFrame) {
  const std::string h = "\xC4";
  auto line = [&](const char* l, const std::string& mid, const char* r) { return l + mid + r; };
  auto repeat = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += h;
    return s;
  };
  Session groups;
  groups.run(0, MenuOpening::hot_key, {});
  const Screen& g = groups.frames.at(0);
  // The inner width is the longest shown text plus a blank on each side: "Select Groups" is 13, so
  // 15 inside and 17 with the frame.
  EXPECT_EQ(g.row_text(1).substr(1, 17), line("\xDA", repeat(15), "\xBF"));
  // The blank after \xB3 also ends the hex escape; a letter from A to F directly behind it would
  // be read as part of the number.
  EXPECT_EQ(g.row_text(2).substr(1, 17), "\xB3 Select Groups \xB3");
  EXPECT_EQ(g.row_text(3).substr(1, 17), line("\xC3", repeat(15), "\xB4"));
  EXPECT_EQ(g.row_text(4).substr(1, 17), "\xB3 DOS Shell     \xB3");
  EXPECT_EQ(g.row_text(5).substr(1, 17), line("\xC3", repeat(15), "\xB4"));
  EXPECT_EQ(g.row_text(6).substr(1, 17), "\xB3 Quit          \xB3");
  EXPECT_EQ(g.row_text(7).substr(1, 17), line("\xC0", repeat(15), "\xD9"));
  // Eighteen columns, one more than the frame, to take in the shadow's overhang on the right.
  EXPECT_EQ(g.row_text(8).substr(1, 18), std::string(18, '\xB0'));  // the shadow keeps the backdrop

  Session disks;
  disks.run(1, MenuOpening::hot_key, {});
  const Screen& d = disks.frames.at(0);
  // Here the longest text is "Offline Attributes", 18 characters without its mark, so 20 inside
  // and 22 with the frame.
  EXPECT_EQ(d.row_text(1).substr(12, 22), line("\xDA", repeat(20), "\xBF"));
  EXPECT_EQ(d.row_text(4).substr(12, 22), "\xB3 Online Attributes  \xB3");
  EXPECT_EQ(d.row_text(5).substr(12, 22), "\xB3 Offline Attributes \xB3");
  EXPECT_EQ(d.row_text(6).substr(12, 22), line("\xC0", repeat(20), "\xD9"));
}

TEST(Menu, GoldenScreensOfEachPullDown) {
  Session groups;
  // One Down skips the separator and lights DOS Shell; frames.at(1) is the screen after that key.
  groups.run(0, MenuOpening::hot_key, {k(key::down)});
  EXPECT_TRUE(testing::matches_golden(groups.frames.at(1), "kit/test/golden/menu_groups.screen"));
  Session disks;
  disks.run(1, MenuOpening::hot_key, {k(key::down), k(key::down)});
  EXPECT_TRUE(testing::matches_golden(disks.frames.at(2), "kit/test/golden/menu_disks.screen"));
}

// The row as it looks on an 80 column screen: a blank, the text, blanks to the edge. The text may
// have at most 79 characters, since the subtraction is unsigned and would wrap round.
std::string description_row_of(const std::string& text) {
  return " " + text + std::string(79 - text.size(), ' ');
}

TEST(Menu, DescribesTheHighlightedEntryOnRow24) {
  struct Case { int first; MenuOpening opening; std::vector<Event> script; std::string text; };
  // After an Alt tap the row describes the bar entry; once a pull-down is open it describes the
  // entry lit inside it. Moving on to About, which has none, brings back the bar entry's own text.
  const Case cases[] = {
      {0, MenuOpening::alt_tap, {}, "Mark groups as disks, shell, quit"},
      {0, MenuOpening::alt_tap, {k(key::right)}, "Mount, dismount and their attributes"},
      {0, MenuOpening::alt_tap, {k(key::end)}, "Version and information"},
      {0, MenuOpening::hot_key, {}, "Select Groups as disk designators"},
      {0, MenuOpening::hot_key, {k(key::down)}, "Perform DOS functions and then return"},
      {0, MenuOpening::hot_key, {k(key::up)}, "Leave varnel"},
      {1, MenuOpening::hot_key, {k(key::down)}, "Take a disk offline"},
      {1, MenuOpening::hot_key, {k(key::down), k(key::down)}, "Change online attributes"},
      {1, MenuOpening::hot_key, {k(key::end)}, "Change offline attributes"},
      {1, MenuOpening::hot_key, {k(key::right)}, "Version and information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Session session;
    session.run(c.first, c.opening, c.script);
    // The frame after the last scripted event, while the menu is still open; once closed, the row
    // would be blank.
    const Screen& s = session.frames.at(c.script.size());
    EXPECT_EQ(s.row_text(24), description_row_of(c.text));
    for (int col = 0; col < 80; ++col) ASSERT_EQ(s.at(24, col).attr, 0x47) << col;
  }
}

TEST(Menu, EntryWithoutDescriptionLeavesTheRowBlank) {
  constexpr MenuEntry plain[] = {{"Exit", {}, 6, "Leave the program"}, {"Help", {}, 5, ""}};
  testing::ScriptedTerminal term(25, 80, false);
  Ui ui(term);
  std::vector<Screen> frames;
  term.on_wait = [&](const Screen& s, int) { frames.push_back(s); };
  term.key(key::right).key(key::enter);
  EXPECT_EQ(run_menu(ui, plain, 0, MenuOpening::alt_tap), 5);
  // Exactly two waits, before Right and before Enter: Enter on an entry without a pull-down yields
  // its code at once.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].row_text(24), description_row_of("Leave the program"));
  // The earlier description has to be wiped and not just left standing, and the blank row keeps
  // the description attribute.
  EXPECT_EQ(frames[1].row_text(24), std::string(80, ' '));
  EXPECT_EQ(frames[1].at(24, 40).attr, 0x70);
}

TEST(Menu, ClosingRestoresTheScreenAndBlanksTheDescriptionRow) {
  struct Case { int first; MenuOpening opening; std::vector<Event> script; int result; };
  // The second case goes through Disks and About back to Groups before choosing Quit, so what each
  // pull-down covered must be put back on the way.
  const Case cases[] = {
      {0, MenuOpening::hot_key, {k(key::esc)}, 0},
      {0, MenuOpening::hot_key, {k(key::right), k(key::right), k(key::right), k('q')}, 27},
      {1, MenuOpening::hot_key, {k('n')}, 120},
      {0, MenuOpening::alt_tap, {k(key::right), k(key::esc)}, 0},
      {2, MenuOpening::hot_key, {k(key::enter)}, 999},
  };
  for (const Case& c : cases) {
    Session session;
    const Screen before = session.ui.screen();
    session.run(c.first, c.opening, c.script);
    EXPECT_EQ(session.result, c.result);
    const Screen& after = session.ui.screen();
    // Text is compared first, as a differing row prints readably; the loop below then compares
    // whole cells, attributes included, and stops at the first mismatch.
    for (int r = 0; r < 24; ++r) EXPECT_EQ(after.row_text(r), before.row_text(r)) << "row " << r;
    for (int r = 0; r < 24; ++r)
      for (int col = 0; col < 80; ++col) ASSERT_EQ(after.at(r, col), before.at(r, col)) << r << "," << col;
    EXPECT_EQ(after.row_text(24), std::string(80, ' '));
    for (int col = 0; col < 80; ++col) ASSERT_EQ(after.at(24, col).attr, 0x47) << col;
    EXPECT_EQ(after.cursor, before.cursor);
  }
}

TEST(Menu, DescriptionRowIsTheLastRowWhateverTheScreenSize) {
  struct Case { int rows, cols; };
  for (const Case& c : {Case{30, 100}, Case{40, 80}, Case{20, 80}, Case{12, 40}}) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
    Session session(true, c.rows, c.cols);
    const Screen before = session.ui.screen();
    session.run(1, MenuOpening::hot_key, {k('m')});
    EXPECT_EQ(session.result, 100);
    const Screen& shown = session.frames.at(0);
    const int last = c.rows - 1;
    EXPECT_EQ(shown.row_text(last).substr(0, 21), " Place a disk online ");
    for (int col = 0; col < c.cols; ++col) ASSERT_EQ(shown.at(last, col).attr, 0x47) << col;
    // Every other row below the pull-down is the backdrop: no stripe.
    for (int r = 8; r < last; ++r)
      for (int col = 0; col < c.cols; ++col) ASSERT_EQ(shown.at(r, col), before.at(r, col)) << r << "," << col;
    // Closed: only the last row is left blank in the description colour.
    const Screen& after = session.ui.screen();
    for (int r = 0; r < last; ++r) EXPECT_EQ(after.row_text(r), before.row_text(r)) << "row " << r;
    EXPECT_EQ(after.row_text(last), std::string(static_cast<std::size_t>(c.cols), ' '));
    EXPECT_EQ(after.at(last, c.cols - 1).attr, 0x47);
  }
}

// The bar's row 0 is also the last row here, so drawing a description, or blanking its row on
// closing, would wipe the bar. The bar's text must be there both while the menu is open and after
// Esc.
TEST(Menu, OneRowScreenHasNoDescriptionRow) {
  Session session(true, 1, 40);
  session.run(0, MenuOpening::alt_tap, {k(key::esc)});
  EXPECT_EQ(session.result, 0);
  EXPECT_EQ(session.frames.at(0).row_text(0).substr(0, 9), "  Groups ");
  EXPECT_EQ(session.ui.screen().row_text(0).substr(0, 9), "  Groups ");
}

}  // namespace
}  // namespace kit
