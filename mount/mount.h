// Putting a disk online (mount) or offline (dismount) in the BBS files.
#pragma once

#include <cstddef>
#include <string_view>

#include "bbs/area_record.h"
#include "catalogue/catalogue.h"
#include "kit/ui.h"

namespace mount {

// Pads or cuts the area name to 30 characters and puts the three-character
// mark into its last three.
void mark_area_name(bbs::AreaRecord& area, std::string_view mark);

void mount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                std::size_t disk_index);
void dismount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                   std::size_t disk_index);

}  // namespace mount
