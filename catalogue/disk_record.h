// SPDX-License-Identifier: MIT
// One 105-byte record of DISKS.DAT, also the in-memory DiskTable entry.
#pragma once

#include "bbs/fixed_record.h"
#include "bbs/group_record.h"

namespace catalogue {

using bbs::FlagBytes;

// Access slots: 0..3 online Group, Download, List, Upload; 4..7 offline.
constexpr int online_first_slot = 0;
constexpr int offline_first_slot = 4;
constexpr int slot_count = 8;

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
  std::uint8_t drive() const { return u8(drive_offset); }
  std::uint8_t device() const { return u8(device_offset); }
  std::uint16_t security(int slot) const { return u16le(security_offset + 2 * idx(slot)); }
  FlagBytes flags(int slot) const { return quad(flags_offset + 4 * idx(slot)); }
  FlagBytes aux_flags(int slot) const { return quad(aux_flags_offset + 4 * idx(slot)); }
  std::uint16_t change_names() const { return u16le(change_names_offset); }
  std::uint16_t change_security() const { return u16le(change_security_offset); }
  std::uint16_t change_flags() const { return u16le(change_flags_offset); }

  void set_group_number(std::uint16_t v) { set_u16le(group_number_offset, v); }
  void set_drive(std::uint8_t v) { set_u8(drive_offset, v); }
  void set_device(std::uint8_t v) { set_u8(device_offset, v); }
  void set_security(int slot, std::uint16_t v) { set_u16le(security_offset + 2 * idx(slot), v); }
  void set_flags(int slot, const FlagBytes& v) { set_quad(flags_offset + 4 * idx(slot), v); }
  void set_aux_flags(int slot, const FlagBytes& v) { set_quad(aux_flags_offset + 4 * idx(slot), v); }
  void set_change_names(std::uint16_t v) { set_u16le(change_names_offset, v); }
  void set_change_security(std::uint16_t v) { set_u16le(change_security_offset, v); }
  void set_change_flags(std::uint16_t v) { set_u16le(change_flags_offset, v); }
  void clear_reserved() {
    for (std::size_t i = 0; i < reserved_size; ++i) set_u8(reserved_offset + i, 0);
  }

 private:
  static std::size_t idx(int slot) { return static_cast<std::size_t>(slot); }
};
static_assert(DiskRecord::size == 105);

}  // namespace catalogue
