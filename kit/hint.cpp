// SPDX-License-Identifier: MIT
#include "kit/hint.h"

#include "kit/menu.h"

namespace kit {

// Puts a hint on the screen's description row for as long as a KeyHint object lives. The
// constructor decides once whether the row may be used and draws there; show and the destructor go
// by that decision, and the destructor puts the saved cells back.
void describe(Ui& ui, std::string_view text) {
  Screen& s = ui.screen();
  const int row = description_row(s);
  if (row < 0) return;
  const std::uint8_t attr = menu_colours(ui).description;
  for (int c = 0; c < s.cols(); ++c) s.put(row, c, ' ', attr);
  // Column 1 on, and the last column stays blank.
  const int room = s.cols() - 2;
  if (room > 0) s.text(row, 1, text.substr(0, static_cast<std::size_t>(room)), attr);
}

namespace {

Rect row_of(const Ui& ui) {
  const int row = description_row(ui.screen());
  return row < 0 ? Rect{} : Rect{row, 0, 1, ui.screen().cols()};
}

bool is_key_bar(const Ui& ui) {
  const Screen& s = ui.screen();
  const int row = description_row(s);
  if (row < 0) return false;
  const std::uint8_t attr = menu_colours(ui).description;
  for (int c = 0; c < s.cols(); ++c)
    if (s.at(row, c).attr != attr) return false;
  return true;
}

}  // namespace

// The members' order matters: active_ is settled before saved_ takes the row, and describe paints
// over it only after both.
KeyHint::KeyHint(Ui& ui, std::string_view text)
    : ui_(ui), active_(is_key_bar(ui)), saved_(ui.screen(), active_ ? row_of(ui) : Rect{}), text_(text) {
  if (active_) describe(ui_, text_);
}

KeyHint::~KeyHint() {
  if (!active_) return;
  // The cursor is the caller's: only the row goes back.
  const Cursor cursor = ui_.screen().cursor;
  saved_.restore(ui_.screen());
  ui_.screen().cursor = cursor;
}

void KeyHint::show(std::string_view text) {
  if (!active_ || text == text_) return;
  text_ = text;
  describe(ui_, text_);
}

}  // namespace kit
