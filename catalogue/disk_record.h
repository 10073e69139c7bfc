// SPDX-License-Identifier: MIT
// One 105-byte record of DISKS.DAT, also the in-memory DiskTable entry.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <iterator>

#include "bbs/fixed_record.h"
#include "bbs/group_record.h"
#include "catalogue/drive.h"

namespace catalogue {

using bbs::FlagBytes;

// A disk's two sets of access attributes: mounting applies the online set,
// dismounting the offline one.
enum class AttributeSet : std::uint8_t { online, offline };
// The accesses of a set, in the order of their lines on the attribute form.
// The Group slot goes to the group record, the others to the file areas.
enum class Access : std::uint8_t { group, download, list, upload };

constexpr AttributeSet attribute_sets[] = {AttributeSet::online, AttributeSet::offline};
constexpr Access accesses[] = {Access::group, Access::download, Access::list, Access::upload};

// One access of one set. In the record the online set comes first, each set
// in the order of `accesses`.
struct Slot {
  AttributeSet set;
  Access access;

  constexpr std::size_t index() const {
    return 4 * static_cast<std::size_t>(set) + static_cast<std::size_t>(access);
  }
  bool operator==(const Slot&) const = default;
};

// Every slot in record order.
constexpr Slot all_slots[] = {
    {AttributeSet::online, Access::group},   {AttributeSet::online, Access::download},
    {AttributeSet::online, Access::list},    {AttributeSet::online, Access::upload},
    {AttributeSet::offline, Access::group},  {AttributeSet::offline, Access::download},
    {AttributeSet::offline, Access::list},   {AttributeSet::offline, Access::upload},
};
constexpr std::size_t slot_count = std::size(all_slots);

// Index into the choice list "Yes", "No".
constexpr std::uint16_t choice_yes = 0;
constexpr std::uint16_t choice_no = 1;

class DiskRecord : public bbs::FixedRecord<105> {
 public:
  static constexpr std::size_t group_number_offset = 0;
  static constexpr std::size_t drive_offset = 2;
  static constexpr std::size_t device_offset = 3;
  static constexpr std::size_t security_offset = 4;
  static constexpr std::size_t flags_offset = 20;
  static constexpr std::size_t aux_flags_offset = 52;
  static constexpr std::size_t change_names_offset = 84;
  static constexpr std::size_t change_security_offset = 86;
  static constexpr std::size_t change_flags_offset = 88;
  static constexpr std::size_t reserved_offset = 90;
  static constexpr std::size_t reserved_size = 15;

  using FixedRecord::FixedRecord;

  // The values a group gets before DISKS.DAT or an edit gives it others.
  static DiskRecord new_entry(std::uint16_t group_number, const bbs::GroupRecord& group);

  std::uint16_t group_number() const { return u16le(group_number_offset); }
  // The stored byte read as a drive: a lower-case letter is upper-cased,
  // a byte that is no letter is no drive.
  Drive drive() const { return Drive::of_byte(drive_byte()); }
  // The byte as stored, whatever it is.
  std::uint8_t drive_byte() const { return u8(drive_offset); }
  std::uint8_t device() const { return u8(device_offset); }
  std::uint16_t security(Slot s) const { return u16le(security_offset + 2 * s.index()); }
  FlagBytes flags(Slot s) const { return quad(flags_offset + 4 * s.index()); }
  FlagBytes aux_flags(Slot s) const { return quad(aux_flags_offset + 4 * s.index()); }
  std::uint16_t change_names() const { return u16le(change_names_offset); }
  std::uint16_t change_security() const { return u16le(change_security_offset); }
  std::uint16_t change_flags() const { return u16le(change_flags_offset); }

  void set_group_number(std::uint16_t v) { set_u16le(group_number_offset, v); }
  void set_drive(Drive d) { set_drive_byte(d.byte()); }
  // Any byte, as a file may hold it (fixtures, field probes).
  void set_drive_byte(std::uint8_t v) { set_u8(drive_offset, v); }
  void set_device(std::uint8_t v) { set_u8(device_offset, v); }
  void set_security(Slot s, std::uint16_t v) { set_u16le(security_offset + 2 * s.index(), v); }
  void set_flags(Slot s, const FlagBytes& v) { set_quad(flags_offset + 4 * s.index(), v); }
  void set_aux_flags(Slot s, const FlagBytes& v) { set_quad(aux_flags_offset + 4 * s.index(), v); }
  void set_change_names(std::uint16_t v) { set_u16le(change_names_offset, v); }
  void set_change_security(std::uint16_t v) { set_u16le(change_security_offset, v); }
  void set_change_flags(std::uint16_t v) { set_u16le(change_flags_offset, v); }
  void clear_reserved() {
    for (std::size_t i = 0; i < reserved_size; ++i) set_u8(reserved_offset + i, 0);
  }
};
static_assert(DiskRecord::size == 105);

// Readable test failures.
void PrintTo(AttributeSet set, std::ostream* os);
void PrintTo(const Slot& slot, std::ostream* os);
void PrintTo(const DiskRecord& disk, std::ostream* os);

}  // namespace catalogue
