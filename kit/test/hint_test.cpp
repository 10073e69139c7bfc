// SPDX-License-Identifier: MIT
// The key bar on the bottom row: each list, form and box names its keys
// there while it is open, and gives the row back as it found it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/form.h"
#include "kit/hint.h"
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
       {" Space=Mark  Enter=Done  Esc=Leave", " Space=Mark  Enter=Done  Esc=Leave"}},
      {"plain list, mono, 40 rows", 40, 80, false, {k(key::enter)},
       [&](Ui& ui) {
         auto items = lines(3);
         pick_list(ui, items, PickListOptions{});
       },
       {" Enter=Choose  Esc=Leave"}},
      {"form: text field, choice field, its F9 list, back", 25, 80, true,
       {k(key::tab), k(key::f9), k(key::esc), k(key::esc)},
       [&](Ui& ui) {
         SmallForm f;
         run_form(ui, f.layout);
       },
       {" F2=Accept  Esc=Quit", " F2=Accept  Esc=Quit  F9=Choices", " Enter=Choose  Esc=Leave",
        " F2=Accept  Esc=Quit  F9=Choices"}},
      {"form: the buttons", 25, 80, true, {k(key::shift_tab), k(key::esc)},
       [&](Ui& ui) {
         SmallForm f;
         run_form(ui, f.layout);
       },
       {" F2=Accept  Esc=Quit", " F2=Accept  Esc=Quit"}},
      {"message box", 25, 80, true, {k('x'), k(key::enter)}, [&](Ui& ui) { message_box(ui, "Unable to open X"); },
       {" Enter=Continue", " Enter=Continue"}},
      {"text box that scrolls", 25, 80, true, {k(key::down), k(key::esc)},
       [&](Ui& ui) { text_box(ui, std::vector<std::string>(20, "a line"), 8); },
       {" Up Down PgUp PgDn Home End=Scroll  Enter=Continue", " Up Down PgUp PgDn Home End=Scroll  Enter=Continue"}},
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

}  // namespace
}  // namespace kit
