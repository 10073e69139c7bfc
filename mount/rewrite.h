// SPDX-License-Identifier: MIT
// What a mount or dismount does to one record, as plain functions over
// values: the disk's record, the group's or the area's record, and which
// way the step goes. The marks of the names are decided here alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "catalogue/disk_record.h"

namespace mount {

enum class Direction : std::uint8_t { mount, dismount };

// A mount or dismount gives a group a name of 30 characters with its mark
// in characters 21 to 30; area names carry theirs in characters 28 to 30.
constexpr std::size_t marked_name_length = 30;
constexpr std::size_t group_mark_position = 20;
constexpr std::string_view online_group_mark = "          ";
constexpr std::string_view offline_group_mark = " (Offline)";
constexpr std::string_view online_area_mark = "   ";
constexpr std::string_view offline_area_mark = " **";

constexpr std::string_view group_mark(Direction d) {
  return d == Direction::mount ? online_group_mark : offline_group_mark;
}

// The group's name after the step: its first 20 characters, padded with
// blanks, then the mark.
std::string marked_group_name(std::string name, std::string_view mark);

// Pads or cuts the area name to 30 characters and puts the three-character
// mark into its last three.
void mark_area_name(bbs::AreaRecord& area, std::string_view mark);

// A group's name without its online or offline mark (either case) and
// trailing blanks.
std::string unmarked_name(std::string name);

// What the group record's name says of the disk: the mount's shape, the
// dismount's, or neither.
enum class NameState { online, offline, unmarked };
NameState name_state(const bbs::GroupRecord& g);

// Record n after the step: its name from `name` (the group's, marked or
// not) with the step's mark, its security and both flag sets from the
// disk's Group slot of the step's set.
void rewrite_group(bbs::GroupRecord& g, const catalogue::DiskRecord& disk, const std::string& name, Direction d);

// An area of the group after the step: mounting puts the drive (unless
// none) and the device in; the options decide the name mark and the
// security and flags of Download, List and Upload.
void rewrite_area(bbs::AreaRecord& area, const catalogue::DiskRecord& disk, Direction d);

// Whether record n still holds the group the catalogue knows: one of the
// name fields it held when loaded or was given since (`known`; empty: not
// checked), or the same name under another mark, as another catalogue's
// mount or dismount leaves it.
bool still_ours(const bbs::GroupRecord& g, const std::vector<std::string>& known);

}  // namespace mount
