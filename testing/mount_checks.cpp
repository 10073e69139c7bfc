// SPDX-License-Identifier: MIT
#include "testing/mount_checks.h"

#include "catalogue/disk_record.h"

namespace testing_support {

namespace {

using catalogue::AttributeSet;

constexpr AttributeSet set_of(bool mount) { return mount ? AttributeSet::online : AttributeSet::offline; }

using bbs::Access;
using bbs::AreaLayout;
using bbs::GroupLayout;

// Whatever is neither download nor list is called upload, which fits as long as callers pass only
// the accesses of an area.
std::string name_of(Access a) { return a == Access::download ? "download" : a == Access::list ? "list" : "upload"; }

// Marks `count` bytes from `from` on. Marks are only added, so ranges may overlap, and at() throws
// if one runs past the record.
template <std::size_t N>
void allow(std::array<bool, N>& may, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) may.at(i) = true;
}
// Takes a field of the layout in place of numbers and passes its offset and width to the overload
// above.
template <std::size_t N, class Field>
void allow(std::array<bool, N>& may, Field f) {
  const bbs::field::Span s = bbs::field::span(f);
  allow(may, s.offset, s.width);
}

std::string text(const bbs::FlagBytes& f) {
  std::string s;
  for (std::uint8_t b : f) s += std::to_string(b) + " ";
  return s;
}

}  // namespace

// Builds a mask with one entry per byte of the record. A byte left false has to come through a
// step unchanged.
std::array<bool, bbs::GroupRecord::size> group_bytes_a_step_may_change() {
  std::array<bool, bbs::GroupRecord::size> may{};
  allow(may, GroupLayout::name.offset, 32);  // length, 30 characters, the zero after them
  allow(may, GroupLayout::security);
  allow(may, GroupLayout::flags);
  allow(may, GroupLayout::aux_flags);
  return may;
}

// The mask depends on the disk's choices and on the direction. Drive and device may change only on
// a mount; name, security and flags only where the disk's choice for them is Yes, in both
// directions.
std::array<bool, bbs::AreaRecord::size> area_bytes_a_step_may_change(const catalogue::DiskRecord& disk,
                                                                      bool mount) {
  std::array<bool, bbs::AreaRecord::size> may{};
  if (mount) {
    allow(may, AreaLayout::drive);
    allow(may, AreaLayout::device);
  }
  if (disk.change_names() == catalogue::choice_yes) allow(may, AreaLayout::name);
  for (const Access a : bbs::area_accesses) {
    if (disk.change_security() == catalogue::choice_yes) allow(may, AreaLayout::block(a).security());
    if (disk.change_flags() == catalogue::choice_yes) {
      allow(may, AreaLayout::block(a).flags());
      allow(may, AreaLayout::block(a).aux_flags());
    }
  }
  return may;
}

// Returns the first difference found, or an empty text if the record is as it should be. `before`
// is needed for the name alone; the other values come from the disk's online or offline set.
std::string group_after_step_problem(const bbs::GroupRecord& before, const bbs::GroupRecord& after,
                                     const catalogue::DiskRecord& disk, bool mount) {
  if (after.name_length() != 30) return "name length " + std::to_string(after.name_length());
  // The first 20 characters the record held, padded with blanks, then the
  // mark: a record that carries a mark already keeps its first 20 too.
  std::string want = before.name().substr(0, 20);
  // "Games" is padded to 20 characters and the mark adds 10, which makes the full 30. A longer
  // name is cut at 20.
  want.resize(20, ' ');
  want += mount ? "          " : " (Offline)";
  if (after.name() != want) return "name \"" + after.name() + "\", not \"" + want + "\"";
  // The field opens with its length byte and the characters take 1 to 30, so the zero is at 31.
  if (after.bytes()[GroupLayout::name.offset + 31] != 0) return "no zero after the name";
  const catalogue::Slot s{set_of(mount), catalogue::Access::group};
  if (after.security() != disk.security(s)) return "security " + std::to_string(after.security());
  if (after.flags() != disk.flags(s)) return "flags " + text(after.flags());
  if (after.aux_flags() != disk.aux_flags(s)) return "aux flags " + text(after.aux_flags());
  return "";
}

// Checks only what the step was meant to write. Fields whose choice is not Yes are passed over
// here; area_bytes_a_step_may_change covers those.
std::string area_after_step_problem(const bbs::AreaRecord& before, const bbs::AreaRecord& after,
                                    const catalogue::DiskRecord& disk, bool mount) {
  if (mount) {
    // A stored letter goes out upper case; a blank or any other byte is no
    // drive, and the area keeps its own.
    const std::uint8_t stored = disk.drive_byte();
    // A stored 'c' is expected as 'C', and a stored 'C' stays. With a blank, the drive has to
    // equal the one in `before`.
    const std::uint8_t drive = stored >= 'a' && stored <= 'z' ? static_cast<std::uint8_t>(stored - 'a' + 'A')
                               : stored >= 'A' && stored <= 'Z' ? stored
                                                                : before.drive();
    if (after.drive() != drive) return "drive " + std::to_string(after.drive());
    if (after.device() != disk.device()) return "device " + std::to_string(after.device());
  }
  if (disk.change_names() == catalogue::choice_yes) {
    if (after.name_length() != 30) return "name length " + std::to_string(after.name_length());
    // The name as it was, blanks after it, the mark in its last three.
    std::string want = before.name();
    // Pads or cuts to 27, which with the three of the mark makes 30. A name of 30 characters loses
    // its last three even on a mount, where the mark is blank.
    want.resize(27, ' ');
    want += mount ? "   " : " **";
    if (after.name() != want) return "name \"" + after.name() + "\", not \"" + want + "\"";
  }
  for (const Access a : bbs::area_accesses) {
    // `mount` picks the set and the loop the access, so each of the area's accesses is compared
    // with its own slot.
    const catalogue::Slot s{set_of(mount), a};
    if (disk.change_security() == catalogue::choice_yes && after.security(a) != disk.security(s))
      return name_of(a) + " security " + std::to_string(after.security(a));
    if (disk.change_flags() == catalogue::choice_yes && after.flags(a) != disk.flags(s))
      return name_of(a) + " flags " + text(after.flags(a));
    if (disk.change_flags() == catalogue::choice_yes && after.aux_flags(a) != disk.aux_flags(s))
      return name_of(a) + " aux flags " + text(after.aux_flags(a));
  }
  return "";
}

// Copies one set's values into the group directly. The name gets its full length and a '*' in the
// last place, but is not padded: characters between its old end and the 30th stay as they were.
void stamp_group(bbs::GroupRecord& g, const catalogue::DiskRecord& disk, catalogue::AttributeSet set) {
  const catalogue::Slot s{set, catalogue::Access::group};
  g.set_security(disk.security(s));
  g.set_flags(disk.flags(s));
  g.set_aux_flags(disk.aux_flags(s));
  g.set_name_length(30);
  g.set_name_char(30, '*');
}

// Writes drive, device and the values of each access whatever the disk's change choices say, and
// for either set. The name is left alone.
void stamp_area(bbs::AreaRecord& a, const catalogue::DiskRecord& disk, catalogue::AttributeSet set) {
  a.set_drive(disk.drive().byte());
  a.set_device(disk.device());
  for (const Access access : bbs::area_accesses) {
    const catalogue::Slot s{set, access};
    a.set_security(access, disk.security(s));
    a.set_flags(access, disk.flags(s));
    a.set_aux_flags(access, disk.aux_flags(s));
  }
}

}  // namespace testing_support
