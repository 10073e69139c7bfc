// SPDX-License-Identifier: MIT
// A failure in a BBS file, put in a box over the screen.
#include "mount/ui/mount_ui.h"

#include "kit/message_box.h"

namespace mount {

void show_failure(kit::Ui& ui, std::string_view text) {
  kit::message_box(ui, text);
}

}  // namespace mount
