// SPDX-License-Identifier: MIT
#include "kit/ui.h"

namespace kit {

// Joins a virtual screen to a terminal: both event readers present the screen before they wait, so
// earlier drawing shows by then, and a new terminal size reaches the screen only through
// fit_to_terminal.
Ui::Ui(Terminal& terminal)
    : terminal_(terminal), screen_(terminal.rows(), terminal.cols()), colour_(terminal.colour()) {
  if (colour_) {
    screen_attrs = colour_scheme;
    box_attrs = colour_scheme;
  }
}

Event Ui::read_event() {
  for (;;) {
    terminal_.present(screen_);
    Event ev = terminal_.next_event();
    if (ev.key != key::resize) return ev;
  }
}

Event Ui::read_event_or_resize() {
  terminal_.present(screen_);
  return terminal_.next_event();
}

bool Ui::fit_to_terminal() {
  const int rows = terminal_.rows(), cols = terminal_.cols();
  if (rows == screen_.rows() && cols == screen_.cols()) return false;
  screen_ = Screen(rows, cols);
  return true;
}

std::uint8_t Ui::shadow_attr(std::uint8_t lowest_right_cell_attr) const {
  if (!colour_) return 0x70;
  // A black background, as in 0x07, gives 0x70; 0x17 has background 0x10 and gives 0x07.
  return (lowest_right_cell_attr & 0x70) == 0 ? 0x70 : 0x07;
}

}  // namespace kit
