// SPDX-License-Identifier: MIT
// The modal data-entry form: labels, text, number and choice fields and two
// push buttons, run until one of the ending keys F2, Alt+F, Esc, Alt+E.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/ui.h"

namespace kit {

enum class FieldKind { label, text, number, choice, button };

// What a text field accepts as typed characters.
enum class TextFilter {
  printable,        // any character from 32 up
  letter_or_blank,  // A-Z, a-z or a blank
};

struct FormField {
  FieldKind kind = FieldKind::label;
  int line = 0, col = 0;  // from the window's top-left frame corner
  int width = 0;          // columns of a text or number field
  // Label text; button text (" F2=Accept"); the label of a choice field,
  // used as it stands as the title of its F9 list.
  std::string text;

  // text: the value, edited in place (blank-padded to `width` when shown).
  // Once the field has had the focus it holds exactly `width` characters,
  // blank-padded, upper-cased when `upper_case` is set.
  std::string* text_value = nullptr;
  TextFilter filter = TextFilter::printable;
  bool upper_case = false;

  // number: the value, edited in place. Digits are taken freely; leaving the
  // field or accepting the form with a value beyond `max_value` beeps and
  // keeps the focus there, the prompt line showing the range, and quitting
  // keeps the value the field had when it took the focus. A blank field
  // gives 0.
  unsigned* number_value = nullptr;
  unsigned max_value = 65535;

  // choice: index into `choices`, edited in place. A value outside the list
  // shows as the last choice and stays until a key selects one; stepping
  // round to it with Space, Right or Left gives the value back as it was.
  std::uint16_t* choice_value = nullptr;
  std::vector<std::string> choices;

  // button: the index of the ending key it gives (1 Accept, 3 Quit).
  int ends_with = 0;
};

// The ending keys, in the order whose index run_form reports.
constexpr int form_ending_keys[4] = {key::f2, key::alt('f'), key::esc, key::alt('e')};
constexpr bool form_accepted(int index) { return index == 0 || index == 1; }

struct FormSpec {
  int height = 0, width = 0;  // frame included
  // -1: centred, (rows - height + 1) / 2 and (cols - width) / 2.
  int row = -1, col = -1;
  std::string title;
  std::vector<FormField> fields;  // focus order = order of the non-labels
};

// Where a form of this size goes on the screen.
Rect form_rect(const Ui& ui, const FormSpec& layout);

// The standard pair of push buttons on `line`.
FormField accept_button(int line, int col);
FormField quit_button(int line, int col);

// Runs the form with the focus on the first field that takes it; returns the
// index (0..3) of the ending key. Restores the screen under it.
int run_form(Ui& ui, FormSpec& layout);

}  // namespace kit
