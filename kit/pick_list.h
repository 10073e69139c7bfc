// Pick lists, plain and marking: a framed, titled window of lines, at most
// `max_visible` shown at once, scrolling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/ui.h"

namespace kit {

struct PickItem {
  std::string text;                 // code page 437
  std::uint16_t* mark = nullptr;    // marking form: Space switches 0 <-> 1
};

struct PickListOptions {
  std::string title;
  int row = -1, col = -1;           // -1: centred
  int first = 0;                    // index highlighted first
  int max_visible = 17;
  bool marking = false;             // show the check mark column, Space toggles
};

// Runs the list until Enter, a left click on a line, Esc or a right click.
// Returns the 1-based position of the chosen line on Enter or a click, 0 on
// Esc. An empty list shows nothing and returns 0. The window is gone when it
// returns. Uses ui.box_attrs.
int pick_list(Ui& ui, std::vector<PickItem>& items, const PickListOptions& options);

}  // namespace kit
