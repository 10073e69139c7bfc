// SPDX-License-Identifier: MIT
// The mount and dismount commands on the screen: their forms, and the box
// in which a failure in a BBS file is shown.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/reporter.h"
#include "kit/ui.h"
#include "mount/mount.h"

namespace mount {

// The commands: the form over the main window, then apply_mount or
// apply_dismount when it is accepted. A failure goes to `reporter` when it
// is told as the catalogue's (told_as_catalogues), else to `bbs_failures`.
// Return what was done (result_text) once both BBS files are rewritten,
// empty when the form was left or a BBS file failed.
std::string mount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                       std::size_t disk_index, catalogue::Reporter& bbs_failures);
std::string dismount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                          std::size_t disk_index, catalogue::Reporter& bbs_failures);

// A failure's text in a box over the screen, until Enter or Esc: one line
// centred (broken after a blank or '/' when too wide), several (the
// failure and what was left as it was) from the left margin.
void show_failure(kit::Ui& ui, const std::vector<std::string>& lines);

}  // namespace mount
