// SPDX-License-Identifier: MIT
// Pick lists, plain and marking: a framed, titled window of lines, at most
// `max_visible` shown at once, scrolling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui.h"

namespace kit {

struct PickItem {
  std::string text;                 // code page 437
  // Marking form: Space makes a non-zero mark 0 and a 0 mark 1. A line
  // without one shows a blank and Space on it beeps.
  std::uint16_t* mark = nullptr;
};

struct PickListOptions {
  std::string title;
  int row = -1, col = -1;           // the frame's top-left corner, -1: centred;
                                    // moved up or left to fit the screen
  int first = 0;                    // index highlighted first
  int max_visible = 17;
  bool marking = false;             // show the check mark column, Space toggles
  // The keys named on the bottom row while the list is open; empty: the
  // marking or the plain list's own.
  std::string hint;
};

constexpr std::string_view marking_list_hint = "Space=Mark  Enter=Done  Esc=Leave  F1=Help";
constexpr std::string_view plain_list_hint = "Enter=Choose  Esc=Leave  F1=Help";

// Inside the frame the window is as wide as the longest item (with the mark
// and its blank in the marking form) plus a blank column on each side, and
// at least the title plus 2 and at least 11 columns; it is as high as the
// items, at most `max_visible` (and the screen), plus the frame.
//
// Runs the list until Enter, a left click on a line, Esc or a right click;
// in the marking form a left click on the mark column switches that line's
// mark, as Space does, and the list goes on.
// Returns the 1-based position of the chosen line on Enter or a click, 0 on
// Esc. An empty list shows nothing and returns 0. The window is gone when it
// returns. Uses ui.box_attrs.
int pick_list(Ui& ui, std::vector<PickItem>& items, const PickListOptions& options);

}  // namespace kit
