// SPDX-License-Identifier: MIT
// The field changes that mounting and dismounting make to a group record and
// to the areas of the group, written out here so the record layer can be
// tried with them: which bytes they own, and that nothing else moves.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "catalogue/catalogue.h"

namespace reliability {

enum class Direction { mount, dismount };

// The label with the online or offline mark over positions 29 to 38.
std::string marked_label(const std::string& label, Direction d);

// Sets what mounting or dismounting sets in record n of FGROUPS.RA.
void change_group(bbs::GroupRecord& g, const catalogue::DiskRecord& disk, const std::string& label,
                  Direction d);
// Sets what mounting or dismounting sets in an area of the group.
void change_area(bbs::AreaRecord& a, const catalogue::DiskRecord& disk, Direction d);

// Which bytes each may change (true: owned).
std::array<bool, bbs::GroupRecord::size> owned_group_bytes();
std::array<bool, bbs::AreaRecord::size> owned_area_bytes(const catalogue::DiskRecord& disk, Direction d);

}  // namespace reliability
