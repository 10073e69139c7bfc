// SPDX-License-Identifier: MIT
// The kit's context: the virtual screen, the terminal behind it and the
// display's colour set-up. Every widget takes one.
#pragma once

#include <cstdint>

#include "kit/screen.h"
#include "kit/terminal.h"

namespace kit {

// The four attributes of a screen area.
struct Attributes {
  std::uint8_t normal, reverse, bright, frame;
};

constexpr Attributes colour_scheme{0x17, 0x70, 0x1F, 0x17};
constexpr Attributes mono_scheme{0x07, 0x70, 0x0F, 0x07};

class Ui {
 public:
  // The virtual screen takes the terminal's size at start-up.
  explicit Ui(Terminal& terminal);

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Terminal& terminal() { return terminal_; }
  bool colour_display() const { return colour_; }
  int last_row() const { return screen_.last_row(); }
  int last_column() const { return screen_.last_column(); }

  // Attributes of the full screen, message boxes and pick lists.
  Attributes screen_attrs = mono_scheme;
  Attributes box_attrs = mono_scheme;

  // Presents the screen, then waits for the next event. Resizes are
  // handled here (the screen is presented again) and never returned.
  Event read_event();
  // The same, but a resize is returned (as key::resize) instead of only
  // repainted: for the main screen, which lays itself out again.
  Event read_event_or_resize();
  // Gives the virtual screen the terminal's present size, blank, when the
  // two differ; true when it did. Only while no window is open.
  bool fit_to_terminal();
  // Shows the screen without waiting.
  void refresh() { terminal_.present(screen_); }
  // A rejected key beeps; a rejected mouse action is silent.
  void reject(const Event& ev) {
    if (!ev.from_mouse) terminal_.beep();
  }

  // Attribute of a drop shadow falling on a cell.
  std::uint8_t shadow_attr(std::uint8_t lowest_right_cell_attr) const;

 private:
  Terminal& terminal_;
  Screen screen_;
  bool colour_;
};

}  // namespace kit
