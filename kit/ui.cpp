#include "kit/ui.h"

namespace kit {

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

std::uint8_t Ui::shadow_attr(std::uint8_t lowest_right_cell_attr) const {
  if (!colour_) return 0x70;
  return (lowest_right_cell_attr & 0x70) == 0 ? 0x70 : 0x07;
}

}  // namespace kit
