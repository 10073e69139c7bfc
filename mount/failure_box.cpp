// SPDX-License-Identifier: MIT
// A failure in a BBS file, put in a box over the screen.
#include "mount/mount_ui.h"

#include "kit/message_box.h"

namespace mount {

void show_failure(kit::Ui& ui, std::string_view text) {
  // The console's blank lines around the text mean nothing in a box.
  while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  kit::message_box(ui, text);
}

}  // namespace mount
