// SPDX-License-Identifier: MIT
// Message boxes and text boxes: framed, centred, closing on Enter or Esc
// (or the right button), restoring what they covered. F1 shows their keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/ui.h"

namespace kit {

// One line of code page 437 text, centred in a box centred on the screen,
// in ui.box_attrs; a text wider than the screen allows is broken into
// lines (after a blank or '/', such as in a path). Waits for Enter or Esc;
// other keys beep.
void message_box(Ui& ui, std::string_view text);

// Several lines, each from the left margin. `height` (frame included) of 0
// sizes the box to its lines plus four rows; a box never grows past the
// screen, and lines that do not fit scroll with Up, Down, PgUp, PgDn, Home
// and End.
void text_box(Ui& ui, const std::vector<std::string>& lines, int height = 0);
// A text box in which F1 is not a key (the box of show_key_help).
void help_box(Ui& ui, const std::vector<std::string>& lines);

}  // namespace kit
