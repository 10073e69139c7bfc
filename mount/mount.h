// SPDX-License-Identifier: MIT
// Putting a disk online (mount) or offline (dismount) in the BBS files: the
// file work alone. The forms that set it going are in mount_ui.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
// "\n\nUnable to open %s!\n" and the same shape for the other failures,
// then a line for each note (what was left as it was).
std::string failure_text(const bbs::Failure& failure, const std::vector<std::string>& notes = {});
inline const std::string nothing_changed = "FGROUPS.RA, FILES.RA and DISKS.DAT were left as they were";

// What an accepted form sets going: one operation over DISKS.DAT,
// FGROUPS.RA and FILES.RA, journaled (see journal.h), all or nothing. A
// DISKS.DAT failure goes to `reporter`, a failure in a BBS file to
// `bbs_failures`, each as its failure_text with what was left unchanged.
// Returns whether it was done; counts the areas of the group in
// `areas_rewritten` when given. The label changes only when it was done.
bool apply_mount(catalogue::Catalogue& cat, catalogue::Reporter& reporter, std::size_t disk_index,
                 catalogue::Reporter& bbs_failures, std::size_t* areas_rewritten = nullptr);
bool apply_dismount(catalogue::Catalogue& cat, catalogue::Reporter& reporter, std::size_t disk_index,
                    catalogue::Reporter& bbs_failures, std::size_t* areas_rewritten = nullptr);

// What apply_mount or apply_dismount would do to group record n and to each
// area of the group, for the disk as it stands, without doing it. The
// changes refer to the disk's entry in `cat`, which must outlive them.
struct Rewrite {
  std::uint16_t group_number = 0;
  std::function<void(bbs::GroupRecord&)> change_group;
  std::function<void(bbs::AreaRecord&)> change_area;
  // Whether record n still holds the group loaded (or last written by this
  // run); the group record is rewritten only then.
  std::function<bool(const bbs::GroupRecord&)> still_ours;
};
Rewrite mount_rewrite(const catalogue::Catalogue& cat, std::size_t disk_index);
Rewrite dismount_rewrite(const catalogue::Catalogue& cat, std::size_t disk_index);

}  // namespace mount
