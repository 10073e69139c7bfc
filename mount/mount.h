// SPDX-License-Identifier: MIT
// Putting a disk online (mount) or offline (dismount) in the BBS files: the
// file work alone. The forms that set it going are in mount_ui.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/area_record.h"
#include "bbs/record_file.h"
#include "bbs/status.h"
#include "catalogue/catalogue.h"
#include "mount/rewrite.h"

namespace mount {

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

// One operation over DISKS.DAT, FGROUPS.RA and FILES.RA, journaled (see
// journal.h: apply_step), all or nothing, for the tests and benchmarks. A
// failure carries in its notes what was left as it was, and the catalogue
// in memory is then as before. Counts the areas of the group in
// `areas_rewritten` when given. FILES.RA is read in pieces of
// `piece_records` records; the programs keep the default.
bbs::Status apply_mount(catalogue::Catalogue& cat, std::size_t disk_index, std::size_t* areas_rewritten = nullptr,
                        std::size_t piece_records = bbs::update_piece_records);
bbs::Status apply_dismount(catalogue::Catalogue& cat, std::size_t disk_index, std::size_t* areas_rewritten = nullptr,
                           std::size_t piece_records = bbs::update_piece_records);

// Whether a failure of a mount or dismount is told as the catalogue's (a
// message box on the screen) rather than as a BBS file's (the failure box):
// one of DISKS.DAT, or a refusal (the lock held, a journal pending).
bool told_as_catalogues(const bbs::Failure& f);

}  // namespace mount
