// SPDX-License-Identifier: MIT
// A group's label, the line the group and disk lists show: made from the
// group's number and name and the drive shown, never read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace catalogue {

struct GroupEntry;

// Drive indicator, blank, "%5d) ", then the name from position 9.
constexpr std::size_t label_length = 49;
constexpr std::size_t label_name_position = 9;

// "  %5d) " with n, the name, blanks up to 49 characters: a label as
// start-up makes it.
std::string make_label(std::uint16_t group_number, const std::string& name);

// The entry's label: as start-up makes it, with the drive shown at
// position 0; once a mount or dismount renamed the group it ends with the
// name written.
std::string label_of(const GroupEntry& entry);

}  // namespace catalogue
