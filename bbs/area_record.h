// SPDX-License-Identifier: MIT
// One 168-byte record of FILES.RA.
#pragma once

#include "bbs/group_record.h"

namespace bbs {

// The three access blocks share one shape: security, flags, aux flags.
enum class Access { upload, download, list };

class AreaRecord : public FixedRecord<168> {
 public:
  static constexpr std::size_t name_offset = 4;
  static constexpr std::size_t name_capacity = 30;
  static constexpr std::size_t path_offset = 46;
  static constexpr std::size_t drive_offset = 47;
  static constexpr std::size_t group_offset = 111;
  static constexpr std::size_t upload_offset = 118;
  static constexpr std::size_t download_offset = 128;
  static constexpr std::size_t list_offset = 138;
  static constexpr std::size_t alt_groups_offset = 148;
  static constexpr std::size_t device_offset = 154;

  using FixedRecord::FixedRecord;

  static constexpr std::size_t access_offset(Access a) {
    return a == Access::upload ? upload_offset : a == Access::download ? download_offset : list_offset;
  }

  std::uint8_t name_length() const { return u8(name_offset); }
  std::string name() const { return pascal_string(name_offset, name_capacity); }
  std::uint8_t path_length() const { return u8(path_offset); }
  std::uint8_t drive() const { return u8(drive_offset); }
  std::uint16_t group() const { return u16le(group_offset); }
  std::uint16_t alt_group(int i) const { return u16le(alt_groups_offset + 2 * static_cast<std::size_t>(i)); }
  std::uint8_t device() const { return u8(device_offset); }
  std::uint16_t security(Access a) const { return u16le(access_offset(a)); }
  FlagBytes flags(Access a) const { return quad(access_offset(a) + 2); }
  FlagBytes aux_flags(Access a) const { return quad(access_offset(a) + 6); }

  void set_name_length(std::uint8_t n) { set_u8(name_offset, n); }
  // Name character i, counted from 1 (offset 4 + i).
  void set_name_char(std::size_t i, std::uint8_t c) { set_u8(name_offset + i, c); }
  void set_drive(std::uint8_t d) { set_u8(drive_offset, d); }
  void set_group(std::uint16_t g) { set_u16le(group_offset, g); }
  void set_alt_group(int i, std::uint16_t g) { set_u16le(alt_groups_offset + 2 * static_cast<std::size_t>(i), g); }
  void set_device(std::uint8_t d) { set_u8(device_offset, d); }
  void set_security(Access a, std::uint16_t v) { set_u16le(access_offset(a), v); }
  void set_flags(Access a, const FlagBytes& v) { set_quad(access_offset(a) + 2, v); }
  void set_aux_flags(Access a, const FlagBytes& v) { set_quad(access_offset(a) + 6, v); }
};
static_assert(AreaRecord::size == 168);

// True when the area's group or one of its three alternative groups is n.
inline bool area_belongs_to(const AreaRecord& area, std::uint16_t n) {
  return area.group() == n || area.alt_group(0) == n || area.alt_group(1) == n ||
         area.alt_group(2) == n;
}

}  // namespace bbs
