// SPDX-License-Identifier: MIT
// The key bar on the bottom row: each list, form and box names its keys
// there while it is open, and gives the row back as it found it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/form.h"
#include "kit/hint.h"
#include "kit/key_help.h"
#include "kit/menu.h"
#include "kit/message_box.h"
#include "kit/pick_list.h"
#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"

namespace kit {
namespace {

using testing::ScriptedTerminal;

// The screen as the menu leaves it while a command runs: the backdrop, and
// the last row blank in the description attribute.
void command_screen(Ui& ui) {
  Screen& s = ui.screen();
  s.fill(Rect{0, 0, s.rows(), s.cols()}, glyph::light_shade, 0x17);
  describe(ui, {});
}

// What the bottom row shows in each frame the program waited on.
struct Seen {
  std::vector<std::string> rows;
  bool all_in_description_attr = true;
  bool restored = false;
};

Seen run(int rows, int cols, bool colour, const std::vector<Event>& script,
         const std::function<void(Ui&)>& prepare, const std::function<void(Ui&)>& body) {
  ScriptedTerminal term(rows, cols, colour);
  for (const Event& ev : script) term.event(ev);
  Ui ui(term);
  prepare(ui);
  const Screen before = ui.screen();
  Seen seen;
  const std::uint8_t attr = menu_colours(ui).description;
  term.on_wait = [&](const Screen& frame, int) {
    std::string row = frame.row_text(frame.last_row());
    while (!row.empty() && row.back() == ' ') row.pop_back();
    seen.rows.push_back(row);
    for (int c = 0; c < frame.cols(); ++c)
      if (frame.at(frame.last_row(), c).attr != attr) seen.all_in_description_attr = false;
  };
  body(ui);
  seen.restored = ui.screen().row_text(rows - 1) == before.row_text(rows - 1);
  for (int c = 0; c < cols; ++c)
    if (ui.screen().at(rows - 1, c) != before.at(rows - 1, c)) seen.restored = false;
  EXPECT_EQ(term.remaining(), 0u);
  return seen;
}

Event k(int code) { return Event::of_key(code); }

std::vector<PickItem> lines(int n, std::vector<std::uint16_t>* marks = nullptr) {
  std::vector<PickItem> items;
  for (int i = 0; i < n; ++i)
    items.push_back(PickItem{"Line " + std::to_string(i + 1), marks ? &(*marks)[static_cast<std::size_t>(i)] : nullptr});
  return items;
}

// A form with a text field, a Yes/No field and the two buttons.
struct SmallForm {
  std::string drive = "A";
  std::uint16_t choice = 0;
  FormLayout layout;
  SmallForm() {
    layout.height = 8;
    layout.width = 40;
    layout.fields = {text_field(2, 22, 1, drive), choice_field(3, 22, 3, "Name", choice, {"Yes", "No"}),
                     accept_button(5, 4), quit_button(5, 24)};
  }
};

struct Case {
  const char* name;
  int rows, cols;
  bool colour;
  std::vector<Event> script;
  std::function<void(Ui&)> body;
  std::vector<std::string> want;  // the bottom row at each wait, trailing blanks cut
};

TEST(KeyHint, EachWindowNamesItsKeysAndGivesTheRowBack) {
  std::vector<std::uint16_t> marks(30, 0);
  const std::vector<Case> cases = {
      {"marking list", 25, 80, true, {k(key::down), k(key::esc)},
       [&](Ui& ui) {
         auto items = lines(30, &marks);
         PickListOptions o;
         o.marking = true;
         pick_list(ui, items, o);
       },
       {" Space=Mark  Enter=Done  Esc=Leave  F1=Help", " Space=Mark  Enter=Done  Esc=Leave  F1=Help"}},
      {"plain list, mono, 40 rows", 40, 80, false, {k(key::enter)},
       [&](Ui& ui) {
         auto items = lines(3);
         pick_list(ui, items, PickListOptions{});
       },
       {" Enter=Choose  Esc=Leave  F1=Help"}},
      {"form: text field, choice field, its F9 list, back", 25, 80, true,
       {k(key::tab), k(key::f9), k(key::esc), k(key::esc)},
       [&](Ui& ui) {
         SmallForm f;
         run_form(ui, f.layout);
       },
       {" F2=Accept  Esc=Quit  F1=Help", " F2=Accept  Esc=Quit  F1=Help  F9=Choices", " Enter=Choose  Esc=Leave  F1=Help",
        " F2=Accept  Esc=Quit  F1=Help  F9=Choices"}},
      {"form: the buttons", 25, 80, true, {k(key::shift_tab), k(key::esc)},
       [&](Ui& ui) {
         SmallForm f;
         run_form(ui, f.layout);
       },
       {" F2=Accept  Esc=Quit  F1=Help", " F2=Accept  Esc=Quit  F1=Help"}},
      {"message box", 25, 80, true, {k('x'), k(key::enter)}, [&](Ui& ui) { message_box(ui, "Unable to open X"); },
       {" Enter=Continue  F1=Help", " Enter=Continue  F1=Help"}},
      {"text box that scrolls", 25, 80, true, {k(key::down), k(key::esc)},
       [&](Ui& ui) { text_box(ui, std::vector<std::string>(20, "a line"), 8); },
       {" Up Down PgUp PgDn Home End=Scroll  Enter=Continue  F1=Help", " Up Down PgUp PgDn Home End=Scroll  Enter=Continue  F1=Help"}},
      {"a narrow screen cuts the hint", 25, 20, true, {k(key::esc)},
       [&](Ui& ui) {
         auto items = lines(3, &marks);
         PickListOptions o;
         o.marking = true;
         pick_list(ui, items, o);
       },
       {" Space=Mark  Enter="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen seen = run(c.rows, c.cols, c.colour, c.script, command_screen, c.body);
    EXPECT_EQ(seen.rows, c.want);
    EXPECT_TRUE(seen.all_in_description_attr);
    EXPECT_TRUE(seen.restored) << "the row is not as it was";
  }
}

// Over a row that is not the menu's (the start-up backdrop, a status line)
// no hint is drawn: the row stays as it is while the box is open.
TEST(KeyHint, NotOverARowTheMenuDoesNotOwn) {
  auto backdrop = [](Ui& ui) {
    Screen& s = ui.screen();
    s.fill(Rect{0, 0, s.rows(), s.cols()}, glyph::light_shade, 0x17);
    s.text(s.last_row(), 1, "<F10=Menu> <Esc=Quit>", 0x70);
  };
  ScriptedTerminal term(25, 80, true);
  term.key(key::enter);
  Ui ui(term);
  backdrop(ui);
  const std::string row = ui.screen().row_text(24);
  std::vector<std::string> seen;
  term.on_wait = [&](const Screen& frame, int) { seen.push_back(frame.row_text(24)); };
  message_box(ui, "Unable to open X");
  EXPECT_EQ(seen, std::vector<std::string>{row});
  EXPECT_EQ(ui.screen().row_text(24), row);
}

// F1 over each kind of window: a box of the window's keys and those of
// anywhere, closed by Esc or Enter; afterwards the window goes on as if F1
// had not been pressed.
TEST(KeyHelp, F1ShowsTheKeysOfTheWindowInHandAndChangesNothing) {
  struct HelpCase {
    const char* name;
    std::vector<Event> before, after;  // the keys round F1, Esc
    std::function<int(Ui&)> body;      // the window's result
    std::string title;                 // the box's first line
    std::string a_clause;              // one line the box holds
  };
  const std::vector<HelpCase> cases = {
      {"marking list", {k(key::down), k(key::space)}, {k(key::down), k(key::space), k(key::enter)},
       [](Ui& ui) {
         static std::vector<std::uint16_t> marks;
         marks.assign(5, 0);
         auto items = lines(5, &marks);
         PickListOptions o;
         o.marking = true;
         return pick_list(ui, items, o) * 100 + marks[1] * 10 + marks[2];
       },
       "Keys: File  Groups", "Enter or a left click on the rest of a line ends the list"},
      {"plain list", {k(key::down)}, {k(key::enter)},
       [](Ui& ui) {
         auto items = lines(5);
         return pick_list(ui, items, PickListOptions{});
       },
       "Keys: Disk Selection and the F9 list", "Enter or a left click chooses"},
      {"form", {k('b')}, {k('n'), k(key::f2)},
       [](Ui& ui) {
         SmallForm f;
         const int end = static_cast<int>(run_form(ui, f.layout));
         return end * 1000 + f.drive[0] * 10 + f.choice;
       },
       "Keys: mount and dismount forms", "Tab, Down, Enter next field"},
      // A form can name the help of its own.
      {"attribute form", {k('b')}, {k('n'), k(key::f2)},
       [](Ui& ui) {
         SmallForm f;
         f.layout.help = KeyHelp::flag_form;
         const int end = static_cast<int>(run_form(ui, f.layout));
         return end * 1000 + f.drive[0] * 10 + f.choice;
       },
       "Keys: attribute forms", "a flag is X when set and a dash when clear, flag 1 at the left"},
      {"message box", {}, {k(key::enter)},
       [](Ui& ui) {
         message_box(ui, "Unable to open X");
         return 1;
       },
       "Keys: message and About boxes", "Enter or Esc closes"},
      {"menu bar", {}, {k(key::right), k(key::enter), k(key::enter)},
       [](Ui& ui) {
         static const MenuEntry items[] = {{"One", {}, 11, "first"}, {"Two", {}, 12, "second"}};
         static const MenuEntry bar[] = {{" File ", items, 0, ""}, {" Edit ", items, 0, ""}};
         return run_menu(ui, bar, 0, MenuOpening::alt_tap);
       },
       "Keys: menu bar", "a hot letter opens its entry"},
      {"pull-down", {k(key::down)}, {k(key::enter)},
       [](Ui& ui) {
         static const MenuEntry items[] = {{"One", {}, 11, "first"}, {"Two", {}, 12, "second"}};
         static const MenuEntry bar[] = {{" File ", items, 0, ""}};
         return run_menu(ui, bar, 0, MenuOpening::hot_key);
       },
       "Keys: pull-down", "Left and Right go to the next menu"},
  };
  for (const HelpCase& c : cases) {
    for (int closing : {key::esc, key::enter}) {
      SCOPED_TRACE(std::string(c.name) + (closing == key::esc ? ", Esc" : ", Enter"));
      auto play = [&](bool help, std::vector<Screen>* frames) {
        ScriptedTerminal term(25, 80, true);
        for (const Event& ev : c.before) term.event(ev);
        if (help) term.key(key::f1).key(key::up).key(closing);  // Up beeps in the box
        for (const Event& ev : c.after) term.event(ev);
        Ui ui(term);
        command_screen(ui);
        if (frames) term.on_wait = [&](const Screen& f, int) { frames->push_back(f); };
        const int result = c.body(ui);
        EXPECT_EQ(term.remaining(), 0u);
        EXPECT_EQ(term.beeps(), help ? 1 : 0);
        return std::pair{result, ui.screen()};
      };
      std::vector<Screen> frames;
      const auto with = play(true, &frames);
      const auto without = play(false, nullptr);
      EXPECT_EQ(with.first, without.first);
      EXPECT_EQ(with.second, without.second);
      // The frame of the box, with its title and the clauses.
      const std::size_t at = c.before.size() + 1;
      ASSERT_GT(frames.size(), at);
      std::string text;
      for (int r = 0; r < 25; ++r) text += frames[at].row_text(r) + "\n";
      EXPECT_NE(text.find("\xB3 " + c.title + " "), std::string::npos) << text;
      EXPECT_NE(text.find(c.a_clause), std::string::npos) << text;
      EXPECT_NE(text.find("F1 shows the keys of the window in hand"), std::string::npos) << text;
      EXPECT_EQ(frames[at].row_text(24).substr(0, 16), " Enter=Continue ");
    }
  }
}

}  // namespace
}  // namespace kit
