// SPDX-License-Identifier: MIT
// The bottom row as a key bar: while a list, form or box is open it names
// the keys that work there, as the menu names what an entry does.
#pragma once

#include <string>
#include <string_view>

#include "kit/ui.h"

namespace kit {

// Fills the description row (menu.h) in the description attribute and
// writes `text` from column 1, cut to the width.
void describe(Ui& ui, std::string_view text);

// Shows a hint on the description row while it lives and puts back the row
// it covered when it goes, so that a box over a list gives the list's hint
// back. Only a row that the menu left as its description row (every cell
// in the description attribute: blank, or another hint) takes a hint; the
// backdrop of start-up and the main screen's status line keep their look.
class KeyHint {
 public:
  KeyHint(Ui& ui, std::string_view text);
  ~KeyHint();
  KeyHint(const KeyHint&) = delete;
  KeyHint& operator=(const KeyHint&) = delete;

  // Another text, drawn only when it differs.
  void show(std::string_view text);

 private:
  Ui& ui_;
  bool active_;
  SavedArea saved_;
  std::string text_;
};

}  // namespace kit
