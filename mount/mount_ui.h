// SPDX-License-Identifier: MIT
// The mount and dismount commands on the screen: their forms, and the
// console screen on which a failure in a BBS file is shown.
#pragma once

#include <cstddef>
#include <string_view>

#include "catalogue/catalogue.h"
#include "catalogue/reporter.h"
#include "kit/ui.h"
#include "mount/mount.h"

namespace mount {

// The commands: the form over the main window, then apply_mount or
// apply_dismount when it is accepted. DISKS.DAT failures go to `reporter`,
// failures in FGROUPS.RA or FILES.RA to `bbs_failures`.
void mount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter, std::size_t disk_index,
                catalogue::Reporter& bbs_failures);
void dismount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter, std::size_t disk_index,
                   catalogue::Reporter& bbs_failures);

// Writes `text` over the cleared screen from the top-left corner as a
// console would (a newline starts the next line, long lines wrap, the last
// line scrolls), waits for one key and puts the screen back as it was.
void show_console_text(kit::Ui& ui, std::string_view text);

}  // namespace mount
