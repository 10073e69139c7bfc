// SPDX-License-Identifier: MIT
// The modal data-entry form: labels, text, number and choice fields and two
// push buttons, run until one of the ending keys F2, Alt+F, Esc, Alt+E.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "kit/key_help.h"
#include "kit/ui.h"

namespace kit {

// How a form ended: by which of its ending keys, in this order. A button
// gives its hot key's end: Alt+F the Accept button, Alt+E the Quit button.
enum class FormEnd { f2, alt_f, esc, alt_e };
constexpr bool form_accepted(FormEnd e) { return e == FormEnd::f2 || e == FormEnd::alt_f; }
void PrintTo(FormEnd end, std::ostream* os);

// What a text field accepts as typed characters.
enum class TextFilter {
  printable,        // any character from 32 up
  letter_or_blank,  // A-Z, a-z or a blank
};

// One type for each kind of field. A field's value is bound to the variable
// its maker was given, and edited in place.

// Text as it stands.
struct LabelField {
  std::string text;
};

// The value is shown blank-padded to `width`. Once the field has had the
// focus it holds exactly `width` characters, blank-padded, upper-cased when
// `upper_case` is set.
struct TextField {
  int width = 0;
  std::reference_wrapper<std::string> value;
  TextFilter filter = TextFilter::printable;
  bool upper_case = false;
};

// Digits are taken freely; leaving the field or accepting the form with a
// value beyond `max_value` beeps and keeps the focus there, the prompt line
// showing the range, and quitting keeps the value the field had when it
// took the focus. A blank field gives 0.
struct NumberField {
  int width = 0;
  std::reference_wrapper<unsigned> value;
  unsigned max_value = 65535;
};

// The value is an index into `choices`. One outside the list shows as the
// last choice and stays until a key selects one; stepping round to it with
// Space, Right or Left gives the value back as it was. `title`, the label
// of the field as it stands, heads its F9 list.
struct ChoiceField {
  int width = 0;  // 0: the longest choice
  std::string title;
  std::reference_wrapper<std::uint16_t> value;
  std::vector<std::string> choices;
};

// A push button (" F2=Accept"): pressing it ends the form.
struct ButtonField {
  std::string text;
  FormEnd ends_with = FormEnd::esc;
};

struct FormField {
  int line = 0, col = 0;  // from the window's top-left frame corner
  std::variant<LabelField, TextField, NumberField, ChoiceField, ButtonField> kind;
};

// The fields of a form's table, so that the table reads as its layout.
// Positions count from the window's top-left frame corner.
FormField label_field(int line, int col, std::string text);
FormField text_field(int line, int col, int width, std::string& value,
                     TextFilter filter = TextFilter::printable, bool upper_case = false);
FormField number_field(int line, int col, int width, unsigned& value, unsigned max_value = 65535);
// `title` heads its F9 list.
FormField choice_field(int line, int col, int width, std::string title, std::uint16_t& value,
                       std::vector<std::string> choices);
FormField button_field(int line, int col, std::string text, FormEnd ends_with);

// The ending keys, in the order of FormEnd.
constexpr int form_ending_keys[4] = {key::f2, key::alt('f'), key::esc, key::alt('e')};

struct FormLayout {
  int height = 0, width = 0;  // frame included
  // -1: centred, (rows - height + 1) / 2 and (cols - width) / 2.
  int row = -1, col = -1;
  std::string title;
  std::vector<FormField> fields;  // focus order = order of the non-labels
  KeyHelp help = KeyHelp::form;   // what F1 shows
};

// Where a form of this size goes on the screen.
Rect form_rect(const Ui& ui, const FormLayout& layout);

// The standard pair of push buttons on `line`.
FormField accept_button(int line, int col);
FormField quit_button(int line, int col);

// Runs the form with the focus on the first field that takes it until one of
// its ending keys; restores the screen under it.
FormEnd run_form(Ui& ui, FormLayout& layout);

}  // namespace kit
