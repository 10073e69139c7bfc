// SPDX-License-Identifier: MIT
// Putting a disk online (mount) or offline (dismount) in the BBS files: the
// file work alone. The forms that set it going are in mount_ui.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bbs/area_record.h"
#include "bbs/status.h"
#include "catalogue/catalogue.h"

namespace mount {

// Group names carry their mark in characters 21 to 30 (label positions 29
// to 38), area names in characters 28 to 30.
constexpr std::string_view online_group_mark = "          ";
constexpr std::string_view offline_group_mark = " (Offline)";
constexpr std::string_view online_area_mark = "   ";
constexpr std::string_view offline_area_mark = " **";

// Pads or cuts the area name to 30 characters and puts the three-character
// mark into its last three.
void mark_area_name(bbs::AreaRecord& area, std::string_view mark);

// How a failure in FGROUPS.RA or FILES.RA is put to the operator:
// "\n\nUnable to open %s!\n" and the same shape for the other failures.
std::string failure_text(const bbs::Failure& failure);

// What an accepted form sets going, in the order DISKS.DAT, FGROUPS.RA,
// FILES.RA. A DISKS.DAT failure goes to `reporter` and the command goes on;
// a failure in a BBS file goes to `bbs_failures` as its failure_text and ends
// the command there. Returns whether both BBS files were rewritten.
bool apply_mount(catalogue::Catalogue& cat, catalogue::Reporter& reporter, std::size_t disk_index,
                 catalogue::Reporter& bbs_failures);
bool apply_dismount(catalogue::Catalogue& cat, catalogue::Reporter& reporter, std::size_t disk_index,
                    catalogue::Reporter& bbs_failures);

}  // namespace mount
