// SPDX-License-Identifier: MIT
// Putting a disk online (mount) or offline (dismount) in the BBS files: the
// file work alone. The forms that set it going are in mount_ui.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bbs/area_record.h"
#include "bbs/record_file.h"
#include "bbs/status.h"
#include "catalogue/catalogue.h"

namespace mount {

// A mount or dismount gives a group a name of 30 characters with its mark
// in characters 21 to 30; area names carry theirs in characters 28 to 30.
constexpr std::size_t marked_name_length = 30;
constexpr std::size_t group_mark_position = 20;
constexpr std::string_view online_group_mark = "          ";
constexpr std::string_view offline_group_mark = " (Offline)";
constexpr std::string_view online_area_mark = "   ";
constexpr std::string_view offline_area_mark = " **";

// The group's name after the step: its first 20 characters, padded with
// blanks, then the mark.
std::string marked_group_name(std::string name, std::string_view mark);

// Pads or cuts the area name to 30 characters and puts the three-character
// mark into its last three.
void mark_area_name(bbs::AreaRecord& area, std::string_view mark);

// A group's name without its online or offline mark and trailing blanks.
std::string unmarked_name(std::string name);
// How many characters of a group's name the messages give: those a mount
// or dismount keeps, as the screens show them.
constexpr std::size_t group_name_shown = 20;
// The disk as the messages name it: group 3 "Name", for a mount with the
// drive and device it goes to: group 3 "Name" (drive E, device 3). The
// name without its mark, its first group_name_shown characters.
std::string disk_words(const catalogue::Catalogue& cat, std::size_t disk_index, bool for_mount);
// What a finished mount or dismount did, in the same words for the command
// line and the screen, the count and the drive before the group so that a
// cut loses only the name's tail: mounted 12 area records, drive E,
// device 3: group 3 "Name". Fitted to `width` columns by cutting the name;
// empty when not one character of it would fit. Code page 437, as the
// names are.
std::string result_text(const catalogue::Catalogue& cat, std::size_t disk_index, bool for_mount,
                        std::size_t areas_rewritten, std::size_t width = std::string::npos);
std::string area_count_text(std::size_t areas);

inline const std::string nothing_changed = "FGROUPS.RA, FILES.RA and DISKS.DAT were left as they were";

// What an accepted form sets going: one operation over DISKS.DAT,
// FGROUPS.RA and FILES.RA, journaled (see journal.h), all or nothing. A
// failure of DISKS.DAT goes to `disks_failures`; either kind carries in its notes what was left as it
// was, and the catalogue in memory is then as before. Whichever failed is
// returned: one of DISKS.DAT has been told to `disks_failures` already. Counts the areas of
// the group in `areas_rewritten` when given. FILES.RA is read in pieces of
// `piece_records` records; the programs keep the default.
bbs::Status apply_mount(catalogue::Catalogue& cat, catalogue::Reporter& disks_failures, std::size_t disk_index,
                        std::size_t* areas_rewritten = nullptr,
                        std::size_t piece_records = bbs::update_piece_records);
bbs::Status apply_dismount(catalogue::Catalogue& cat, catalogue::Reporter& disks_failures, std::size_t disk_index,
                           std::size_t* areas_rewritten = nullptr,
                           std::size_t piece_records = bbs::update_piece_records);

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
