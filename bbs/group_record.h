// SPDX-License-Identifier: MIT
// One 153-byte record of FGROUPS.RA.
#pragma once

#include "bbs/fixed_record.h"

namespace bbs {

using FlagBytes = std::array<std::uint8_t, 4>;

class GroupRecord : public FixedRecord<153> {
 public:
  static constexpr std::size_t lead_word_offset = 0;
  static constexpr std::size_t name_offset = 2;
  static constexpr std::size_t name_capacity = 40;
  static constexpr std::size_t security_offset = 43;
  static constexpr std::size_t flags_offset = 45;
  static constexpr std::size_t aux_flags_offset = 49;
  static constexpr std::size_t trailing_offset = 53;

  using FixedRecord::FixedRecord;

  std::uint16_t lead_word() const { return u16le(lead_word_offset); }
  std::uint8_t name_length() const { return u8(name_offset); }
  bool is_empty() const { return name_length() == 0; }
  // The name's valid characters, the length clamped to the 40-byte field.
  std::string name() const { return pascal_string(name_offset, name_capacity); }
  std::uint16_t security() const { return u16le(security_offset); }
  FlagBytes flags() const { return quad(flags_offset); }
  FlagBytes aux_flags() const { return quad(aux_flags_offset); }

  void set_name_length(std::uint8_t n) { set_u8(name_offset, n); }
  // Name character i, counted from 1 as the BBS does (offset 2 + i).
  void set_name_char(std::size_t i, std::uint8_t c) { set_u8(name_offset + i, c); }
  void set_security(std::uint16_t v) { set_u16le(security_offset, v); }
  void set_flags(const FlagBytes& v) { set_quad(flags_offset, v); }
  void set_aux_flags(const FlagBytes& v) { set_quad(aux_flags_offset, v); }
};
static_assert(GroupRecord::size == 153);

}  // namespace bbs
