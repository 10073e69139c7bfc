// SPDX-License-Identifier: MIT
// One 105-byte record of DISKS.DAT, also the in-memory DiskTable entry.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <iterator>
#include <span>

#include "bbs/fixed_record.h"
#include "bbs/group_record.h"
#include "bbs/record_layout.h"
#include "catalogue/drive.h"

namespace catalogue {

using bbs::FlagBytes;

// A disk's two sets of access attributes: mounting applies the online set,
// dismounting the offline one.
enum class AttributeSet : std::uint8_t { online, offline };
// The accesses of a set, in the order of their lines on the attribute form.
// The Group slot goes to the group record, the others to the file areas.
using bbs::Access;

constexpr AttributeSet attribute_sets[] = {AttributeSet::online, AttributeSet::offline};
constexpr Access accesses[] = {Access::group, Access::download, Access::list, Access::upload};

// One access of one set. In the record the online set comes first, each set
// in the order of `accesses`.
struct Slot {
  AttributeSet set;
  Access access;

  constexpr std::size_t index() const {
    return std::size(accesses) * static_cast<std::size_t>(set) + static_cast<std::size_t>(access);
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
static_assert(slot_count == bbs::DiskLayout::slots);

// Index into the choice list "Yes", "No".
constexpr std::uint16_t choice_yes = 0;
constexpr std::uint16_t choice_no = 1;

class DiskRecord : public bbs::FixedRecord<bbs::DiskLayout::size> {
 public:
  using Layout = bbs::DiskLayout;
  using FixedRecord::FixedRecord;

  // The values a group gets before DISKS.DAT or an edit gives it others.
  static DiskRecord new_entry(std::uint16_t group_number, const bbs::GroupRecord& group);

  std::uint16_t group_number() const { return bbs::field::get(data(), Layout::group_number); }
  // The stored byte read as a drive: a lower-case letter is upper-cased,
  // a byte that is no letter is no drive.
  Drive drive() const { return Drive::of_byte(drive_byte()); }
  // The byte as stored, whatever it is.
  std::uint8_t drive_byte() const { return bbs::field::get(data(), Layout::drive); }
  std::uint8_t device() const { return bbs::field::get(data(), Layout::device); }
  std::uint16_t security(Slot s) const { return bbs::field::get(data(), Layout::security.at(s.index())); }
  FlagBytes flags(Slot s) const { return bbs::field::get(data(), Layout::flags.at(s.index())); }
  FlagBytes aux_flags(Slot s) const { return bbs::field::get(data(), Layout::aux_flags.at(s.index())); }
  std::uint16_t change_names() const { return bbs::field::get(data(), Layout::change_names); }
  std::uint16_t change_security() const { return bbs::field::get(data(), Layout::change_security); }
  std::uint16_t change_flags() const { return bbs::field::get(data(), Layout::change_flags); }
  std::span<const std::uint8_t> reserved() const { return bbs::field::get(data(), Layout::reserved); }

  void set_group_number(std::uint16_t v) { bbs::field::put(data(), Layout::group_number, v); }
  void set_drive(Drive d) { set_drive_byte(d.byte()); }
  // Any byte, as a file may hold it (fixtures, field probes).
  void set_drive_byte(std::uint8_t v) { bbs::field::put(data(), Layout::drive, v); }
  void set_device(std::uint8_t v) { bbs::field::put(data(), Layout::device, v); }
  void set_security(Slot s, std::uint16_t v) { bbs::field::put(data(), Layout::security.at(s.index()), v); }
  void set_flags(Slot s, const FlagBytes& v) { bbs::field::put(data(), Layout::flags.at(s.index()), v); }
  void set_aux_flags(Slot s, const FlagBytes& v) { bbs::field::put(data(), Layout::aux_flags.at(s.index()), v); }
  void set_change_names(std::uint16_t v) { bbs::field::put(data(), Layout::change_names, v); }
  void set_change_security(std::uint16_t v) { bbs::field::put(data(), Layout::change_security, v); }
  void set_change_flags(std::uint16_t v) { bbs::field::put(data(), Layout::change_flags, v); }
  // Every reserved byte to `v`: zero before a save; anything in a fixture.
  void fill_reserved(std::uint8_t v) { bbs::field::put(data(), Layout::reserved, v); }
  void clear_reserved() { fill_reserved(0); }
};
static_assert(DiskRecord::size == 105);

// Readable test failures.
void PrintTo(AttributeSet set, std::ostream* os);
void PrintTo(const Slot& slot, std::ostream* os);
void PrintTo(const DiskRecord& disk, std::ostream* os);

}  // namespace catalogue
