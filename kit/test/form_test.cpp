// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/form.h"
#include "kit/testing/golden.h"
#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"

namespace kit {
namespace {

using Script = std::vector<Event>;

// Builds a script from key codes, one event per code in the order given. Codes may come from key::
// or be raw character values such as 0x82.
Script keys(std::initializer_list<int> ks) {
  Script s;
  for (int k : ks) s.push_back(Event::of_key(k));
  return s;
}
// Turns each character into one key press. The cast to unsigned char keeps a character above 0x7F
// a positive key code where plain char is signed.
Script typed(std::string_view text) {
  Script s;
  for (char c : text) s.push_back(Event::of_key(static_cast<unsigned char>(c)));
  return s;
}
// The same key n times; mostly Tab, to reach a field. From Drive, 1 Tab gives Device, 2 Name, 3
// Note, 4 Level, 5 Accept and 6 Quit.
Script times(int n, int k) { return Script(static_cast<std::size_t>(n), Event::of_key(k)); }
// Joins scripts so that a case can be written as the way to a field followed by the keys under
// test. The left side is taken by value and extended, so neither operand changes.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Field indexes of the sample form, in focus order.
enum Field { drive = 1, device = 3, name = 5, note = 7, level = 9, accept = 10, quit = 11, none = -1 };

// A 12 x 40 form on 80 x 25: lines 7 to 18, columns 20 to 59, prompt on
// line 10 (screen row 17).
constexpr int form_top = 7, form_left = 20, prompt_row = form_top + 10;

struct Sample {
  std::string drive_value = "a", note_value = "hello";
  unsigned device_value = 7, level_value = 32768;
  std::uint16_t name_value = 1;
  FormLayout layout;

  Sample() {
    layout.height = 12;
    layout.width = 40;
    layout.title = " Sample ";
    // The order here fixes the indexes in the Field enum: each label takes a slot before its
    // field, so the fields fall on odd indexes up to 9 and the buttons follow at 10 and 11. Adding
    // or moving an entry means changing the enum as well.
    layout.fields = {
        label_field(2, 4, "Drive:"),  text_field(2, 14, 1, drive_value, TextFilter::letter_or_blank, true),
        label_field(3, 4, "Device:"), number_field(3, 14, 3, device_value, 255),
        label_field(4, 4, "Name:"),   choice_field(4, 14, 3, "Name", name_value, {"Yes", "No"}),
        label_field(5, 4, "Note:"),   text_field(5, 14, 8, note_value),
        label_field(6, 4, "Level:"),  number_field(6, 14, 5, level_value),
        accept_button(8, 4),          quit_button(8, 24),
    };
  }
  // The fields edit this object's own members, so a copied layout would go on editing the
  // original's values. Harness holds a Sample and so cannot be copied either.
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;

  // Screen position of a field's first cell.
  int row(int field) const { return form_top + layout.fields[static_cast<std::size_t>(field)].line; }
  int col(int field) const { return form_left + layout.fields[static_cast<std::size_t>(field)].col; }
  // The field that holds the cursor.
  int under_cursor(const Screen& s) const {
    if (!s.cursor.visible) return none;
    for (int i : {drive, device, name, note, level, accept, quit}) {
      const FormField& f = layout.fields[static_cast<std::size_t>(i)];
      const auto* button = std::get_if<ButtonField>(&f.kind);
      const int span = button ? static_cast<int>(button->text.size())
                              : std::visit([](const auto& k) {
                                  if constexpr (requires { k.width; }) return k.width;
                                  else return 0;
                                }, f.kind);
      if (s.cursor.row == row(i) && s.cursor.col >= col(i) && s.cursor.col < col(i) + span) return i;
    }
    return none;
  }
  std::string shown(const Screen& s, int field, int width) const {
    return s.row_text(row(field)).substr(static_cast<std::size_t>(col(field)), static_cast<std::size_t>(width));
  }
};

// Strips blanks at both ends. A string of nothing but blanks gives "", which needs its own return
// because there is no first character to cut from.
std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Runs the sample form over a script; when the script runs out the terminal
// answers Esc. Keeps every frame the form waited on.
struct Harness {
  // The declaration order matters: ui is built on term, so term has to be constructed first and
  // destroyed last.
  testing::ScriptedTerminal term;
  Ui ui;
  Sample sample;
  std::vector<Screen> frames;
  std::size_t script_size = 0;

  explicit Harness(bool colour = true) : term(25, 80, colour), ui(term) {
    // The callback runs each time the form waits for an event and files the screen under the
    // number of events consumed so far. Index 0 is the form as first shown, and index 3 is what it
    // showed after three events. A second wait at the same count replaces the earlier frame.
    term.on_wait = [this](const Screen& s, int consumed) {
      const auto n = static_cast<std::size_t>(consumed);
      // The 1 x 1 screens only fill indexes not reached yet, so that frames can be addressed
      // directly by event count.
      if (frames.size() <= n) frames.resize(n + 1, Screen(1, 1));
      frames[n] = s;
    };
  }
  // Queues the whole script before the form starts, then runs the form to its end. The frames and
  // the sample's values are not reset here, which is why the tests build a new Harness for each
  // case.
  FormEnd run(const Script& script) {
    for (const Event& ev : script) term.event(ev);
    script_size = script.size();
    return run_form(ui, sample.layout);
  }
  // What the form showed once it had taken the whole script.
  const Screen& settled() const { return frames.at(script_size); }
  // Works from the last frame before the terminal's own Esc, so it tells where the script left the
  // focus. It needs a script that does not itself end the form: otherwise there is no frame at
  // script_size and at() throws.
  int focus() const { return sample.under_cursor(settled()); }
  // Cells from the start of the focused field to the cursor. The cursor has to be on a field,
  // since `none` is no valid index for col().
  int cursor_offset() const { return settled().cursor.col - sample.col(focus()); }
  // Column 21 is the first inside the frame (form_left + 1), and 38 is the form's width of 40 less
  // its two frame columns.
  std::string prompt() const { return trimmed(settled().row_text(prompt_row).substr(21, 38)); }
};

TEST(FormPlacement, CentresFormsAndKeepsThemOnTheScreen) {
  struct Case { int rows, cols, height, width, row, col; Rect expected; };
  for (const Case& c : {
           Case{25, 80, 12, 40, -1, -1, Rect{7, 20, 12, 40}},   // mount
           Case{25, 80, 10, 40, -1, -1, Rect{8, 20, 10, 40}},   // dismount
           Case{25, 80, 13, 61, -1, -1, Rect{6, 9, 13, 61}},    // attributes
           Case{25, 80, 10, 40, 3, 5, Rect{3, 5, 10, 40}},      // explicit place
           Case{25, 80, 10, 40, 20, 50, Rect{15, 40, 10, 40}},  // moved to fit
           Case{10, 30, 13, 61, -1, -1, Rect{0, 0, 13, 61}},    // never negative
       }) {
    testing::ScriptedTerminal term(c.rows, c.cols);
    Ui ui(term);
    FormLayout layout;
    layout.height = c.height, layout.width = c.width, layout.row = c.row, layout.col = c.col;
    EXPECT_EQ(form_rect(ui, layout), c.expected) << c.height << "x" << c.width << " at " << c.row << "," << c.col;
  }
}

TEST(FormButtons, AreTheStandardPair) {
  const FormField a = accept_button(8, 4), q = quit_button(8, 24);
  const auto* accept = std::get_if<ButtonField>(&a.kind);
  const auto* quit = std::get_if<ButtonField>(&q.kind);
  ASSERT_NE(accept, nullptr);
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(accept->text, " F2=Accept");
  EXPECT_EQ(accept->ends_with, FormEnd::alt_f);
  EXPECT_EQ(a.line, 8);
  EXPECT_EQ(a.col, 4);
  EXPECT_EQ(quit->text, " Esc=Quit ");
  EXPECT_EQ(quit->ends_with, FormEnd::alt_e);
  EXPECT_EQ(q.col, 24);
}

TEST(FormNavigation, MovesAndWrapsBothWaysAndSkipsLabels) {
  // Used for its coordinates alone, to aim the clicks; each case runs on the Sample inside its own
  // Harness.
  Sample geometry;
  struct Case { const char* what; Script script; int focus; };
  // Filling a field moves the focus on by itself. Drive is one cell wide, so a single letter is
  // enough, while Device needs three digits and stays put after "12". Left and right move between
  // fields on a button, and they wrap like Tab. A click on a label, outside the form or one cell
  // past a field's end leaves the focus on Drive.
  const Case cases[] = {
      {"start", {}, drive},
      {"tab", keys({key::tab}), device},
      {"down", keys({key::down}), device},
      {"enter on a text field", keys({key::enter}), device},
      {"enter on a choice", keys({key::tab, key::tab, key::enter}), note},
      {"tab to the last", times(6, key::tab), quit},
      {"tab wraps", times(7, key::tab), drive},
      {"shift+tab wraps", keys({key::shift_tab}), quit},
      {"up wraps", keys({key::up}), quit},
      {"up twice", keys({key::up, key::up}), accept},
      {"down wraps", times(7, key::down), drive},
      {"right on a button", times(5, key::tab) + keys({key::right}), quit},
      {"right on the last button wraps", times(6, key::tab) + keys({key::right}), drive},
      {"left on a button", times(5, key::tab) + keys({key::left}), level},
      {"a letter fills the drive", typed("x"), device},
      {"three digits fill the device", keys({key::tab}) + typed("123"), name},
      {"two digits do not", keys({key::tab}) + typed("12"), device},
      {"eight characters fill the note", times(3, key::tab) + typed("abcdefgh"), level},
      {"five digits fill the level", times(4, key::tab) + typed("12345"), accept},
      {"click on a field", Script{Event::left_click(geometry.row(note), geometry.col(note) + 3)}, note},
      {"click on a label", Script{Event::left_click(geometry.row(note), form_left + 5)}, drive},
      {"click outside the form", Script{Event::left_click(1, 1)}, drive},
      {"click beside a field", Script{Event::left_click(geometry.row(device), geometry.col(device) + 3)}, drive},
  };
  for (const Case& c : cases) {
    Harness h;
    h.run(c.script);
    EXPECT_EQ(h.focus(), c.focus) << c.what;
    // Moves, wraps and clicks that hit nothing are all silent; the beep is kept for refused keys.
    EXPECT_EQ(h.term.beeps(), 0) << c.what;
  }
}

TEST(FormEnding, ReportsTheEndingKeyFromAnyField) {
  Sample geometry;
  struct Case { const char* what; Script script; FormEnd result; };
  // Where F2 follows another event, it shows whether that event ended the form. After Esc or a
  // right click the F2 is not reached and the result is esc; a click on the shadow is ignored, so
  // the F2 decides. These scripts can end the form early, so the test reads the return value and
  // not the settled frame.
  const Case cases[] = {
      {"F2", keys({key::f2}), FormEnd::f2},
      {"Alt+F", keys({key::alt('f')}), FormEnd::alt_f},
      {"Alt+F typed with shift", keys({key::alt('F')}), FormEnd::alt_f},
      {"Esc", keys({key::esc, key::f2}), FormEnd::esc},
      {"Alt+E", keys({key::alt('e')}), FormEnd::alt_e},
      {"F2 from a choice", keys({key::tab, key::tab, key::f2}), FormEnd::f2},
      {"Alt+E from a number", keys({key::tab, key::alt('e')}), FormEnd::alt_e},
      {"Esc from a button", times(5, key::tab) + keys({key::esc}), FormEnd::esc},
      {"Enter on Accept", times(5, key::tab) + keys({key::enter}), FormEnd::alt_f},
      {"Enter on Quit", times(6, key::tab) + keys({key::enter}), FormEnd::alt_e},
      {"click on Accept", Script{Event::left_click(geometry.row(accept), geometry.col(accept) + 5)}, FormEnd::alt_f},
      {"click on Quit", Script{Event::left_click(geometry.row(quit), geometry.col(quit))}, FormEnd::alt_e},
      {"click on a button's shadow", Script{Event::left_click(geometry.row(accept) + 1, geometry.col(accept) + 3),
                                            Event::of_key(key::f2)}, FormEnd::f2},
      {"right click", Script{Event::right_click(3, 3), Event::of_key(key::f2)}, FormEnd::esc},
  };
  for (const Case& c : cases) {
    Harness h;
    EXPECT_EQ(h.run(c.script), c.result) << c.what;
    EXPECT_EQ(h.term.beeps(), 0) << c.what;
    // Checked on the live screen after run_form has returned, because the recorded frames were all
    // taken while the form was still waiting.
    EXPECT_FALSE(h.ui.screen().cursor.visible) << c.what;
  }
}

TEST(FormEnding, EveryOtherKeyBeepsAndChangesNothing) {
  struct Case { const char* what; Script script; int focus; };
  // Each script holds exactly one key that its field does not take, after any Tabs needed to get
  // there. The expected single beep thus also shows that neither the Tabs nor the closing Esc
  // beeps.
  const Case cases[] = {
      {"F5 on a text field", keys({key::f1 + 4}), drive},
      {"F9 on a text field", keys({key::f9}), drive},
      {"Alt+X", keys({key::alt('x')}), drive},
      {"menu key", keys({key::alt_tap}), drive},
      {"PgUp on a number", keys({key::tab, key::page_up}), device},
      {"Home on a choice", keys({key::tab, key::tab, key::home}), name},
      {"Ins on a choice", keys({key::tab, key::tab, key::insert}), name},
      {"a letter on a button", times(5, key::tab) + typed("a"), accept},
      {"Space on a button", times(5, key::tab) + keys({key::space}), accept},
      {"Del on a button", times(6, key::tab) + keys({key::del}), quit},
  };
  for (const Case& c : cases) {
    Harness h;
    h.run(c.script);
    EXPECT_EQ(h.term.beeps(), 1) << c.what;
    EXPECT_EQ(h.focus(), c.focus) << c.what;
    // The drive started as "a"; it reads "A" because the field stores its value in upper case even
    // when nothing was typed into it.
    EXPECT_EQ(h.sample.drive_value, "A") << c.what;
    EXPECT_EQ(h.sample.device_value, 7u) << c.what;
    EXPECT_EQ(h.sample.name_value, 1) << c.what;
    // Trimmed because the text field hands its value back padded to its width of 8.
    EXPECT_EQ(trimmed(h.sample.note_value), "hello") << c.what;
    EXPECT_EQ(h.sample.level_value, 32768u) << c.what;
  }
}

TEST(FormNumber, IsRightAlignedWhenShownAndLeftAlignedWhileEdited) {
  Harness h;
  h.run(keys({key::tab}));
  // Frame 0 has the focus on Drive, so Device is merely displayed, to the right. The settled frame
  // follows the Tab, when the same 7 has moved to the left edge with the cursor on it.
  EXPECT_EQ(h.sample.shown(h.frames.at(0), device, 3), "  7");
  EXPECT_EQ(h.sample.shown(h.frames.at(0), level, 5), "32768");
  EXPECT_EQ(h.sample.shown(h.settled(), device, 3), "7  ");
  EXPECT_EQ(h.cursor_offset(), 0);

  // A second run with a short value in the five-digit field: the default 32768 fills all the cells
  // and would look the same under either alignment.
  Harness high;
  high.sample.level_value = 12;
  high.run(times(4, key::tab));
  EXPECT_EQ(high.sample.shown(high.frames.at(0), level, 5), "   12");
  EXPECT_EQ(high.sample.shown(high.settled(), level, 5), "12   ");
}

TEST(FormNumber, TakesDigitsFreelyAndHoldsTheFocusOverItsLimit) {
  // The terminal answers Esc after the script: a value over the limit is
  // then dropped for the one the field had on entry.
  struct Case { const char* what; unsigned start; Script script; unsigned value; int beeps; int focus; };
  // Editing starts in overtype at the first digit. Typing "60" over 241 leaves the last digit and
  // reads 601, so Tab is refused; a blank or Ctrl+End removes that digit and gives 60. After "256"
  // the cursor stays on the last position, so Backspace takes out the 5 and leaves 26. In insert
  // mode a 9 before 55 makes 955 with the cursor at offset 1, so the field is not filled and
  // nothing beeps until a key tries to leave.
  const Case cases[] = {
      {"digits over the old value", 7, typed("25"), 25, 0, device},
      {"all three digits", 7, typed("255"), 255, 0, name},
      {"a third digit past the limit stays", 7, typed("256"), 7, 1, device},
      {"past the limit, then mended", 7, typed("256") + keys({key::backspace, key::tab}), 26, 1, name},
      {"241 overtyped with 60 and a blank", 241, typed("60 "), 60, 0, name},
      {"241 overtyped with 60 is 601", 241, typed("60") + keys({key::tab}), 241, 1, device},
      {"241 overtyped with 60, Ctrl+End", 241, typed("60") + keys({key::ctrl_end, key::down}), 60, 0, name},
      {"past the limit in insert mode", 55, keys({key::insert}) + typed("9"), 55, 0, device},
      {"Up and Enter are refused too", 55, keys({key::insert}) + typed("9") + keys({key::up, key::enter}), 55, 2,
       device},
      {"a letter", 7, typed("a"), 7, 1, device},
      {"a sign", 7, typed("-"), 7, 1, device},
      {"a blank empties it", 7, typed(" "), 0, 0, device},
      {"blanked to the end", 123, keys({key::ctrl_end}), 0, 0, device},
      {"delete shifts left", 123, keys({key::del}), 23, 0, device},
      {"zero stays zero", 0, keys({key::tab}), 0, 0, name},
  };
  for (const Case& c : cases) {
    Harness h;
    h.sample.device_value = c.start;
    // The leading Tab leaves Drive for Device; it makes no sound, so the beep counts belong to the
    // case's own keys.
    h.run(keys({key::tab}) + c.script);
    EXPECT_EQ(h.sample.device_value, c.value) << c.what;
    EXPECT_EQ(h.term.beeps(), c.beeps) << c.what;
    EXPECT_EQ(h.focus(), c.focus) << c.what;
  }
}

TEST(FormNumber, KeepsSixteenBitValuesExactly) {
  struct Case { unsigned start; Script script; unsigned value; int beeps; };
  // With "65536" the refused move leaves the cursor on the last digit. F2 is then refused as well,
  // which makes two beeps, and the closing Esc brings back 0. With Del added, the last digit goes,
  // 6553 is within the limit and F2 ends the form after one beep.
  const Case cases[] = {
      {32768, keys({key::tab}), 32768, 0},  // passed through unchanged
      {65535, keys({key::tab}), 65535, 0},
      {32767, keys({key::tab}), 32767, 0},
      {0, typed("65535"), 65535, 0},
      {0, typed("32768"), 32768, 0},
      // The fifth digit moves on, F2 accepts: both refused over 65535.
      {0, typed("65536"), 0, 2},
      {0, typed("99999"), 0, 2},
      {0, typed("65536") + keys({key::del}), 6553, 1},
  };
  for (const Case& c : cases) {
    Harness h;
    h.sample.level_value = c.start;
    h.run(times(4, key::tab) + c.script + keys({key::f2}));
    EXPECT_EQ(h.sample.level_value, c.value) << c.start;
    EXPECT_EQ(h.term.beeps(), c.beeps) << c.start;
  }
  // 32768 while edited stands as 32768.
  Harness h;
  h.run(times(4, key::tab));
  EXPECT_EQ(h.sample.shown(h.settled(), level, 5), "32768");
}

TEST(FormNumber, OverItsLimitTheFormIsNotAcceptedAndThePromptShowsTheRange) {
  // `device` is the value expected after the closing Esc. It defaults to the initial 7, because an
  // entry over the limit is dropped; the last case sets 26, since the mended number is in range
  // and is kept.
  struct Case { const char* what; Script script; int field; std::string prompt; unsigned device = 7; };
  // Inserting "99" before the 7 gives 997 without filling the field, so the key or click that
  // follows is what gets refused. The click on Accept lands two cells into the button, and the
  // other click one cell into Note.
  const Case cases[] = {
      {"Tab", typed("256"), device, "Enter number 0-255"},
      {"F2", keys({key::insert}) + typed("99") + keys({key::f2}), device, "Enter number 0-255"},
      {"Alt+F", keys({key::insert}) + typed("99") + keys({key::alt('f')}), device, "Enter number 0-255"},
      {"click on Accept", keys({key::insert}) + typed("99") + Script{Event::left_click(form_top + 8, form_left + 6)},
       device, "Enter number 0-255"},
      {"click on another field", keys({key::insert}) + typed("99") + Script{Event::left_click(form_top + 5, form_left + 15)},
       device, "Enter number 0-255"},
      {"a level", times(3, key::tab) + typed("70000"), level, "Enter number 0-65535"},
      {"within the limit again", typed("256") + keys({key::backspace}), device, "Enter number", 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    // The script ends; the terminal then answers Esc, which quits.
    EXPECT_EQ(h.run(keys({key::tab}) + c.script), FormEnd::esc);
    EXPECT_EQ(h.focus(), c.field);
    // The range appears only after a refused attempt to leave, and it goes away once the number is
    // back in range: Backspace turns 256 into 26 and the plain prompt returns.
    EXPECT_EQ(h.prompt(), c.prompt);
    EXPECT_EQ(h.sample.device_value, c.device);
    EXPECT_EQ(h.sample.level_value, 32768u);
  }
  // A refused click is silent; a refused key beeps.
  Harness h;
  // The same 997 is first clicked away from and then sent F2. Both are refused, so the total of
  // one beep belongs to F2.
  h.run(keys({key::tab, key::insert}) + typed("99") + Script{Event::left_click(form_top + 8, form_left + 6)} +
        keys({key::f2}));
  EXPECT_EQ(h.term.beeps(), 1);
}

TEST(FormText, FiltersAndUpperCases) {
  struct Case { const char* what; int field; Script script; std::string drive, note; int beeps; };
  // The drive field takes letters and the blank and raises letters to upper case; Note takes
  // printable characters as they are, including those above 0x7F. Notes are written in overtype,
  // so "Ab1*" over "hello" keeps the final o.
  const Case cases[] = {
      {"lower-case letter stored upper", drive, typed("b"), "B", "hello", 0},
      {"stored lower case passes as upper", drive, keys({key::tab}), "A", "hello", 0},
      {"upper-case letter", drive, typed("Q"), "Q", "hello", 0},
      {"blank", drive, typed(" "), " ", "hello", 0},
      {"digit refused", drive, typed("1"), "A", "hello", 1},
      {"punctuation refused", drive, typed("*"), "A", "hello", 1},
      {"control character refused", drive, keys({1}), "A", "hello", 1},
      {"printable keeps case", note, typed("Ab1*"), "A", "Ab1*o   ", 0},
      {"code page 437 letter", note, keys({0x82}), "A", "\x82" "ello   ", 0},
      {"control character refused in a note", note, keys({2}), "A", "hello", 1},
  };
  for (const Case& c : cases) {
    Harness h;
    // Note is three Tabs from the start and Drive none, so the same line serves both fields.
    h.run(times(c.field == note ? 3 : 0, key::tab) + c.script);
    EXPECT_EQ(trimmed(h.sample.drive_value), trimmed(c.drive)) << c.what;
    // A blank drive trims to "", the same as an empty string would. The size check tells them
    // apart: the value has to stay one character long.
    EXPECT_EQ(h.sample.drive_value.size(), 1u) << c.what;
    EXPECT_EQ(trimmed(h.sample.note_value), trimmed(c.note)) << c.what;
    EXPECT_EQ(h.term.beeps(), c.beeps) << c.what;
  }
  // A lower-case value is shown in upper case before it is touched.
  Harness h;
  h.run(keys({key::tab}));
  EXPECT_EQ(h.sample.shown(h.frames.at(0), drive, 1), "A");
}

TEST(FormText, EditingKeys) {
  struct Case { const char* what; std::string start; Script script; std::string value; int cursor; int beeps; };
  // Values are written out to the full 8 cells, since that is how the field stores them. End goes
  // just after the last character, at 5 for "hello", but stops at 7 in a full field because there
  // is no cell 8. Inserting into a full field beeps and does not push the last character out. A
  // cursor of -1 marks the cases where the focus has gone on to Level.
  const Case cases[] = {
      {"overtype", "hello", typed("ab"), "abllo   ", 2, 0},
      {"insert", "hello", keys({key::insert}) + typed("ab"), "abhello ", 2, 0},
      {"insert toggles back", "hello", keys({key::insert, key::insert}) + typed("ab"), "abllo   ", 2, 0},
      {"insert into a full field", "abcdefgh", keys({key::insert}) + typed("x"), "abcdefgh", 0, 1},
      {"right", "hello", keys({key::right, key::right}) + typed("x"), "hexlo   ", 3, 0},
      {"left", "hello", keys({key::right, key::right, key::left}) + typed("x"), "hxllo   ", 2, 0},
      {"left at the start", "hello", keys({key::left}), "hello   ", 0, 1},
      {"right at the end", "hello", keys({key::end}) + times(3, key::right), "hello   ", 7, 1},
      {"end", "hello", keys({key::end}) + typed("x"), "hellox  ", 6, 0},
      {"end of a full field", "abcdefgh", keys({key::end}), "abcdefgh", 7, 0},
      {"home", "hello", keys({key::end, key::home}) + typed("x"), "xello   ", 1, 0},
      {"backspace", "hello", keys({key::right, key::right, key::backspace}), "hllo    ", 1, 0},
      {"backspace at the start", "hello", keys({key::backspace}), "hello   ", 0, 1},
      {"del", "hello", keys({key::del}), "ello    ", 0, 0},
      {"del in the middle", "hello", keys({key::right, key::del}), "hllo    ", 1, 0},
      {"del at the last position", "abcdefgh", keys({key::end, key::del}), "abcdefg ", 7, 0},
      {"ctrl+end", "hello", keys({key::right, key::right, key::ctrl_end}), "he      ", 2, 0},
      {"ctrl+right", "ab cd", keys({key::ctrl_right}), "ab cd   ", 3, 0},
      {"ctrl+right to the end", "ab cd", keys({key::ctrl_right, key::ctrl_right}) + typed("x"), "ab cdx  ", 6, 0},
      {"ctrl+left", "ab cd", keys({key::end, key::ctrl_left}), "ab cd   ", 3, 0},
      {"ctrl+left twice", "ab cd", keys({key::end, key::ctrl_left, key::ctrl_left}), "ab cd   ", 0, 0},
      {"ctrl+left at the start", "ab cd", keys({key::ctrl_left}), "ab cd   ", 0, 1},
      {"the last position moves on", "hello", keys({key::end, key::right, key::right}) + typed("z"), "hello  z", -1, 0},
      {"longer value is cut", "abcdefghij", keys({key::tab}), "abcdefgh", -1, 0},
  };
  for (const Case& c : cases) {
    Harness h;
    h.sample.note_value = c.start;
    h.run(times(3, key::tab) + c.script);  // the terminal answers Esc after the script
    EXPECT_EQ(h.sample.note_value, c.value) << c.what;
    // The cursor offset and the displayed text are compared only while Note has the focus;
    // otherwise the offset would belong to another field.
    if (c.cursor >= 0) {
      EXPECT_EQ(h.focus(), note) << c.what;
      EXPECT_EQ(h.cursor_offset(), c.cursor) << c.what;
      EXPECT_EQ(h.sample.shown(h.settled(), note, 8), c.value) << c.what;
    } else {
      EXPECT_EQ(h.focus(), level) << c.what;
    }
    EXPECT_EQ(h.term.beeps(), c.beeps) << c.what;
  }
}

TEST(FormText, EditingStartsAtTheFirstCharacterInOvertypeEachTime) {
  Harness h;
  // Insert mode and a moved cursor do not survive leaving the field.
  h.run(times(3, key::tab) + keys({key::insert, key::end, key::tab, key::shift_tab}) + typed("x"));
  // Had insert mode lasted, this would read "xhello"; had the cursor stayed at the end, "hellox".
  EXPECT_EQ(h.sample.note_value, "xello   ");
  EXPECT_EQ(h.cursor_offset(), 1);
}

TEST(FormEnding, BoundValuesHoldTheEditsWhateverKeyEnds) {
  for (int ending : {key::f2, key::alt('f'), key::esc, key::alt('e')}) {
    Harness h;
    // Goes through the first four fields: "c" fills Drive and moves on by itself, "42" needs a
    // Tab, Space turns "No" (1) into "Yes" (0), and "new" overtypes the start of "hello". The same
    // results are expected for Esc and Alt+E as for the accepting keys, so leaving with Esc does
    // not undo edits that are within their limits.
    h.run(typed("c") + typed("42") + keys({key::tab, key::space, key::tab}) + typed("new") + keys({ending}));
    EXPECT_EQ(h.sample.drive_value, "C") << ending;
    EXPECT_EQ(h.sample.device_value, 42u) << ending;
    EXPECT_EQ(h.sample.name_value, 0) << ending;
    EXPECT_EQ(h.sample.note_value, "newlo   ") << ending;
  }
}

TEST(FormChoice, KeysSelectAndWrap) {
  struct Case { const char* what; std::uint16_t start; Script script; std::uint16_t value; int beeps; };
  // An outside value such as 7 takes part in stepping as if it were the last choice, so Space goes
  // to "Yes". It is kept meanwhile: stepping back to the last choice restores 7 and not 1. Picking
  // "No" by its letter replaces it for good, and stepping round then gives 1.
  const Case cases[] = {
      {"space", 0, keys({key::space}), 1, 0},
      {"space wraps", 1, keys({key::space}), 0, 0},
      {"space twice", 0, keys({key::space, key::space}), 0, 0},
      {"right", 0, keys({key::right}), 1, 0},
      {"right wraps", 1, keys({key::right}), 0, 0},
      {"left", 1, keys({key::left}), 0, 0},
      {"left wraps", 0, keys({key::left}), 1, 0},
      {"y", 1, typed("y"), 0, 0},
      {"Y", 1, typed("Y"), 0, 0},
      {"n", 0, typed("n"), 1, 0},
      {"N", 0, typed("N"), 1, 0},
      {"N again", 1, typed("N"), 1, 0},
      {"another letter", 0, typed("x"), 0, 1},
      {"a digit", 1, typed("1"), 1, 1},
      // A value outside the list shows as the last choice.
      {"outside: n selects No", 7, typed("n"), 1, 0},
      {"outside: N selects No", 0xFFFF, typed("N"), 1, 0},
      {"outside: y selects Yes", 7, typed("y"), 0, 0},
      {"outside: space steps to Yes", 7, keys({key::space}), 0, 0},
      {"outside: left steps to Yes", 2, keys({key::left}), 0, 0},
      {"outside: round and back keeps it", 7, keys({key::space, key::space}), 7, 0},
      {"outside: left and right keep it", 7, keys({key::left, key::right}), 7, 0},
      {"outside: n, then round, is No", 7, typed("n") + keys({key::space, key::space}), 1, 0},
      {"outside: untouched", 7, {}, 7, 0},
  };
  for (const Case& c : cases) {
    Harness h;
    h.sample.name_value = c.start;
    h.run(keys({key::tab, key::tab}) + c.script);
    EXPECT_EQ(h.sample.name_value, c.value) << c.what;
    EXPECT_EQ(h.term.beeps(), c.beeps) << c.what;
    EXPECT_EQ(h.focus(), name) << c.what;
    // The display depends on whether the value is 0, so the outside values show "No " like 1 does.
    // The trailing blank fills the three-cell field.
    EXPECT_EQ(h.sample.shown(h.settled(), name, 3), c.value == 0 ? "Yes" : "No ") << c.what;
  }
}

TEST(FormChoice, OutsideValueShowsAsTheLastChoiceAndTheListTakesIt) {
  Harness h;
  h.sample.name_value = 7;
  // Two Tabs and F9 are three events, so frame 3 is the open list before Enter is taken.
  EXPECT_EQ(h.run(keys({key::tab, key::tab, key::f9, key::enter, key::f2})), FormEnd::f2);
  EXPECT_EQ(h.sample.shown(h.frames.at(0), name, 3), "No ");
  // The list opens on "No" and Enter takes it.
  EXPECT_EQ(h.frames.at(3).at(h.sample.row(name) + 1, h.sample.col(name)).attr, 0x70);
  EXPECT_EQ(h.sample.name_value, 1);
}

TEST(FormChoice, F9ListTakesWithEnterAndKeepsWithEsc) {
  struct Case { const char* what; std::uint16_t start; Script in_list; std::uint16_t value; int focus; };
  const Case cases[] = {
      {"enter takes the highlighted", 1, keys({key::enter}), 1, note},
      {"down then enter", 0, keys({key::down, key::enter}), 1, note},
      {"up then enter", 1, keys({key::up, key::enter}), 0, note},
      {"esc keeps choice and focus", 0, keys({key::down, key::esc}), 0, name},
  };
  for (const Case& c : cases) {
    Harness h;
    h.sample.name_value = c.start;
    // F2 after the list: the form itself must still be running.
    EXPECT_EQ(h.run(keys({key::tab, key::tab, key::f9}) + c.in_list + keys({key::f2})), FormEnd::f2) << c.what;
    EXPECT_EQ(h.sample.name_value, c.value) << c.what;
    // F2 ends the form, so there is no frame for the full script; the one before it shows where
    // the list left the focus. Taking a choice moves on to Note, as Enter does on the field
    // itself, while Esc stays on Name.
    EXPECT_EQ(h.sample.under_cursor(h.frames.at(h.script_size - 1)), c.focus) << c.what;
    EXPECT_EQ(h.term.beeps(), 0) << c.what;

    // The open list: titled with the label, the present choice highlighted,
    // its lines over the field.
    const Screen& open = h.frames.at(3);
    // The list's top line, which carries the title, is one row above the field, so the first
    // choice falls on the field's own row and choice n falls n rows below it.
    const int top = h.sample.row(name) - 1;
    EXPECT_NE(open.row_text(top).find("Name"), std::string::npos) << c.what;
    const int chosen_row = h.sample.row(name) + c.start;
    EXPECT_EQ(h.sample.shown(open, name, 3).substr(0, 3), "Yes") << c.what;
    EXPECT_EQ(open.at(chosen_row, h.sample.col(name)).attr, 0x70) << c.what;
    // With two choices the other line is directly below the first or directly above the second; it
    // has to carry the plain window attribute.
    EXPECT_EQ(open.at(chosen_row + (c.start == 0 ? 1 : -1), h.sample.col(name)).attr, 0x17) << c.what;
    EXPECT_EQ(trimmed(open.row_text(prompt_row).substr(21, 38)), "Select Value") << c.what;
  }
}

TEST(FormPrompt, NamesWhatTheFocusedFieldTakes) {
  struct Case { Script script; const char* prompt; };
  const Case cases[] = {
      {{}, "Enter text"},
      {keys({key::tab}), "Enter number"},
      {keys({key::tab, key::tab}), "Press F9 for list"},
      {times(3, key::tab), "Enter text"},
      {times(4, key::tab), "Enter number"},
      {times(5, key::tab), ""},
      {times(6, key::tab), ""},
  };
  for (const Case& c : cases) {
    Harness h;
    h.run(c.script);
    EXPECT_EQ(h.prompt(), c.prompt);
    // Centred on the line inside the frame.
    const std::string line = h.settled().row_text(prompt_row).substr(21, 38);
    const std::size_t len = std::string(c.prompt).size();
    // Buttons have no prompt, and searching for "" succeeds at 0 anywhere, so the position is not
    // compared for them.
    if (len > 0) {
      EXPECT_EQ(line.find(c.prompt), (40 - len) / 2 - 1) << c.prompt;
    }
  }
}

TEST(FormColours, FollowTheDisplay) {
  struct Case { bool colour; std::uint8_t window, value, focused, face, hot, shadow_glyph_attr; };
  // The first row holds the colour attributes, the second the monochrome ones. Its shadow
  // attribute of 0 is a filler: no shadow is expected there, and the monochrome branch below does
  // not read it.
  for (const Case& c : {Case{true, 0x17, 0x1F, 0x70, 0x70, 0x7F, 0x10}, Case{false, 0x07, 0x0F, 0x70, 0x07, 0x0F, 0}}) {
    Harness h(c.colour);
    // Five Tabs bring the focus to Accept, so frame 0 shows Drive focused and the settled frame
    // shows it after the focus has left.
    h.run(times(5, key::tab));
    const Screen& s = h.frames.at(0);  // the focus on Drive
    const Sample& g = h.sample;
    EXPECT_EQ(s.at(g.row(drive), form_left + 4).attr, c.window);      // label
    EXPECT_EQ(s.at(form_top, form_left).attr, c.window);              // frame
    EXPECT_EQ(s.at(g.row(drive), g.col(drive)).attr, c.focused);      // being edited
    EXPECT_EQ(s.at(g.row(device), g.col(device) + 2).attr, c.value);  // values
    EXPECT_EQ(s.at(g.row(name), g.col(name)).attr, c.value);
    EXPECT_EQ(s.at(g.row(note), g.col(note) + 7).attr, c.value);
    EXPECT_EQ(s.at(prompt_row, form_left + 1).attr, c.value);         // prompt line
    EXPECT_EQ(s.at(prompt_row, form_left + 38).attr, c.value);
    // Buttons: face, hot letter (the F of " F2=Accept", the E of " Esc=Quit ").
    EXPECT_EQ(s.at(g.row(accept), g.col(accept)).attr, c.face);
    EXPECT_EQ(s.at(g.row(accept), g.col(accept) + 1).attr, c.hot);
    EXPECT_EQ(s.at(g.row(accept), g.col(accept) + 2).attr, c.face);
    EXPECT_EQ(s.at(g.row(quit), g.col(quit) + 1).attr, c.hot);
    EXPECT_EQ(s.at(g.row(quit), g.col(quit) + 9).attr, c.face);
    // The button covers offsets 0 to 9, so offset 10 is the first cell to its right. The shadow is
    // shifted one cell: below the button it runs from offset 1 to 10, and offset 0 stays a plain
    // window cell.
    const Cell right = s.at(g.row(accept), g.col(accept) + 10);
    const Cell under = s.at(g.row(accept) + 1, g.col(accept) + 1);
    const Cell under_start = s.at(g.row(accept) + 1, g.col(accept));
    if (c.colour) {
      EXPECT_EQ(right, (Cell{glyph::lower_half, c.shadow_glyph_attr}));
      EXPECT_EQ(under, (Cell{glyph::upper_half, c.shadow_glyph_attr}));
      EXPECT_EQ(s.at(g.row(accept) + 1, g.col(accept) + 10), (Cell{glyph::upper_half, c.shadow_glyph_attr}));
      EXPECT_EQ(under_start, (Cell{' ', c.window}));
    } else {
      EXPECT_EQ(right, (Cell{' ', c.window}));
      EXPECT_EQ(under, (Cell{' ', c.window}));
    }
    // The cursor stands on the focused button's hot letter.
    EXPECT_EQ(h.settled().cursor, (Cursor{g.row(accept), g.col(accept) + 1, true}));
    // Once the focus has moved on, Drive goes back from the focused attribute to the ordinary
    // value one.
    EXPECT_EQ(h.settled().at(g.row(drive), g.col(drive)).attr, c.value);
  }
}

TEST(FormScreen, IsRestoredWhenTheFormEnds) {
  Harness h;
  Screen& s = h.ui.screen();
  // Letters shift by one per column and by three per row, so a piece restored one row or column
  // out of place would differ from the copy.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) s.put(r, c, static_cast<std::uint8_t>('a' + (r * 3 + c) % 26), 0x17);
  // A form leaves the cursor hidden when it ends, so it is hidden before the copy is taken as
  // well.
  s.hide_cursor();
  const Screen before = s;
  // "b" fills Drive and moves to Device, Tab reaches Name, and the list opened over the form takes
  // "Yes". Both the list and the form thus have to give back what they covered.
  h.run(typed("b") + keys({key::tab, key::f9, key::up, key::enter}) + typed("xy") + keys({key::f2}));
  EXPECT_EQ(s, before);
  EXPECT_EQ(h.sample.name_value, 0);  // the list did run
  // While it ran, its shadow fell on the screen beneath.
  EXPECT_EQ(h.frames.at(0).at(form_top + 12, form_left + 5).attr, 0x07);
  // The form covers rows 7 to 18, so row 19 is the first beneath it. The shadow changes the
  // attribute there and leaves the character readable.
  EXPECT_EQ(h.frames.at(0).at(form_top + 12, form_left + 5).ch, before.at(form_top + 12, form_left + 5).ch);
}

TEST(FormScreen, CursorFollowsTheEditPositionAndHidesAtTheEnd) {
  Harness h;
  // Starts with a visible cursor, so that the hidden one checked at the end has to be the form's
  // doing.
  h.ui.screen().show_cursor_at(0, 0);
  h.run(times(3, key::tab) + keys({key::right, key::right}));
  EXPECT_EQ(h.settled().cursor, (Cursor{h.sample.row(note), h.sample.col(note) + 2, true}));
  EXPECT_EQ(h.frames.at(0).cursor, (Cursor{h.sample.row(drive), h.sample.col(drive), true}));
  EXPECT_FALSE(h.ui.screen().cursor.visible);
}

TEST(FormGolden, SampleFormInColourAndMono) {
  for (bool colour : {true, false}) {
    Harness h(colour);
    // A patterned background makes the form's edges and its shadow show up in the golden screens,
    // where blanks could hide a misplaced cell.
    h.ui.screen().fill(Rect{0, 0, 25, 80}, glyph::light_shade, colour ? 0x17 : 0x07);
    h.run(keys({key::tab}));
    // Compares the first frame, with the focus still on Drive; the Tab in the script does not
    // affect it.
    EXPECT_TRUE(testing::matches_golden(h.frames.at(0), colour ? "kit/test/golden/form_colour.screen"
                                                               : "kit/test/golden/form_mono.screen"));
  }
}

}  // namespace
}  // namespace kit
