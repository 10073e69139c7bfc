// SPDX-License-Identifier: MIT
#include "tests/reliability/mount_changes.h"

namespace reliability {

namespace {

constexpr catalogue::AttributeSet set_of(Direction d) {
  return d == Direction::mount ? catalogue::AttributeSet::online : catalogue::AttributeSet::offline;
}

// Positions count from 1. The padding has to come before the length is set, since it starts from
// the old length: a name of 10 characters gets spaces at 11 to 30, then the mark at 28 to 30. A
// full name of 30 loses its last three characters to the mark.
void mark_area_name(bbs::AreaRecord& a, const char (&mark)[4]) {
  for (std::size_t i = a.name_length() + 1u; i <= 30; ++i) a.set_name_char(i, ' ');
  a.set_name_length(30);
  for (std::size_t i = 0; i < 3; ++i) a.set_name_char(28 + i, static_cast<std::uint8_t>(mark[i]));
}

template <std::size_t N>
void own(std::array<bool, N>& owned, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) owned.at(i) = true;
}

}  // namespace

std::string marked_label(const std::string& label, Direction d) {
  std::string out = label;
  // Padding first makes a short label long enough for replace, which throws if the position lies
  // past the end. Both marks have 10 characters, so replacing keeps the length.
  out.resize(catalogue::label_length, ' ');
  out.replace(catalogue::label_mark_position, 10, d == Direction::mount ? "          " : " (Offline)");
  out.resize(catalogue::mounted_label_length);
  return out;
}

void change_group(bbs::GroupRecord& g, const catalogue::DiskRecord& disk, const std::string& label,
                  Direction d) {
  const std::string name = marked_label(label, d).substr(catalogue::label_name_position, 30);
  g.set_name_length(30);
  for (std::size_t i = 0; i < 30; ++i) g.set_name_char(i + 1, static_cast<std::uint8_t>(name[i]));
  g.set_name_char(31, 0);
  // Unlike an area, the group takes these values whatever the disk's change settings say.
  const catalogue::Slot s{set_of(d), catalogue::Access::group};
  g.set_security(disk.security(s));
  g.set_flags(disk.flags(s));
  g.set_aux_flags(disk.aux_flags(s));
}

void change_area(bbs::AreaRecord& a, const catalogue::DiskRecord& disk, Direction d) {
  if (d == Direction::mount) {
    // A drive of ' ' keeps the area's own drive letter; dismounting leaves drive and device alone.
    if (disk.drive() != ' ') a.set_drive(disk.drive());
    a.set_device(disk.device());
  }
  if (disk.change_names() == 0) mark_area_name(a, d == Direction::mount ? "   " : " **");
  constexpr bbs::Access order[3] = {bbs::Access::download, bbs::Access::list, bbs::Access::upload};
  constexpr catalogue::Access slots[3] = {catalogue::Access::download, catalogue::Access::list,
                                          catalogue::Access::upload};
  // The two arrays are matched by index, so both must list the accesses in the same sequence.
  for (int i = 0; i < 3; ++i) {
    const catalogue::Slot s{set_of(d), slots[i]};
    if (disk.change_security() == 0) a.set_security(order[i], disk.security(s));
    if (disk.change_flags() == 0) {
      a.set_flags(order[i], disk.flags(s));
      a.set_aux_flags(order[i], disk.aux_flags(s));
    }
  }
}

std::array<bool, bbs::GroupRecord::size> owned_group_bytes() {
  std::array<bool, bbs::GroupRecord::size> owned{};
  own(owned, bbs::GroupRecord::name_offset, 32);  // length, 30 characters, the zero after them
  own(owned, bbs::GroupRecord::security_offset, 10);
  return owned;
}

std::array<bool, bbs::AreaRecord::size> owned_area_bytes(const catalogue::DiskRecord& disk, Direction d) {
  std::array<bool, bbs::AreaRecord::size> owned{};
  if (d == Direction::mount) {
    // Owned means allowed to change: the drive counts even when the disk's is ' ' and change_area
    // leaves it.
    own(owned, bbs::AreaRecord::drive_offset, 1);
    own(owned, bbs::AreaRecord::device_offset, 1);
  }
  if (disk.change_names() == 0) own(owned, bbs::AreaRecord::name_offset, 31);
  for (bbs::Access a : {bbs::Access::upload, bbs::Access::download, bbs::Access::list}) {
    if (disk.change_security() == 0) own(owned, bbs::AreaRecord::access_offset(a), 2);
    // An access block is 10 bytes, 2 of security and then 8 for both sets of flags, so each switch
    // owns its own part.
    if (disk.change_flags() == 0) own(owned, bbs::AreaRecord::access_offset(a) + 2, 8);
  }
  return owned;
}

}  // namespace reliability
