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

// The disk as the results name it: group 3 "Name", for a mount with the
// drive and device it goes to: group 3 "Name" (drive E, device 3).
std::string disk_words(const catalogue::Catalogue& cat, std::size_t disk_index, bool for_mount);
// What a finished mount or dismount did, in the same words for the command
// line and the screen: mounted group 3 "Name" (drive E, device 3): 12 area
// records rewritten. `disk` is disk_words as they were before the command
// cut the name. Code page 437, as the names are.
std::string result_text(bool for_mount, const std::string& disk, std::size_t areas_rewritten);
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
