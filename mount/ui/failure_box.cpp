// SPDX-License-Identifier: MIT
// A failure in a BBS file, put in a box over the screen.
#include "mount/ui/mount_ui.h"

#include "kit/message_box.h"

namespace mount {

void show_failure(kit::Ui& ui, const std::vector<std::string>& lines) {
  if (lines.size() == 1)
    kit::message_box(ui, lines.front());
  else
    kit::text_box(ui, lines);
}

}  // namespace mount
