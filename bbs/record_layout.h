// SPDX-License-Identifier: MIT
// The layouts of the BBS records: the one place where the offset and width
// of each field is written. Owned records and views over file bytes both
// read their fields from here (group_record.h, area_record.h).
#pragma once

#include "bbs/record_fields.h"

namespace bbs {

// One record of FGROUPS.RA.
struct GroupLayout {
  static constexpr std::size_t size = 153;
  static constexpr field::U16 lead_word{0};
  static constexpr field::Text name{2, 40};
  static constexpr field::U16 security{43};
  static constexpr field::Flags flags{45};
  static constexpr field::Flags aux_flags{49};
  // Carried unchanged, up to the end of the record.
  static constexpr std::size_t trailing_offset = 53;
};
static_assert(field::in_order_inside<5>({field::span(GroupLayout::lead_word), field::span(GroupLayout::name),
                                         field::span(GroupLayout::security), field::span(GroupLayout::flags),
                                         field::span(GroupLayout::aux_flags)},
                                        GroupLayout::trailing_offset));

// The three access blocks of an area share one shape.
struct AccessBlock {
  std::size_t offset;
  constexpr field::U16 security() const { return {offset}; }
  constexpr field::Flags flags() const { return {offset + 2}; }
  constexpr field::Flags aux_flags() const { return {offset + 6}; }
  static constexpr std::size_t width = 10;
};
namespace field {
constexpr Span span(AccessBlock b) { return {b.offset, AccessBlock::width}; }
}  // namespace field

// One record of FILES.RA.
struct AreaLayout {
  static constexpr std::size_t size = 168;
  static constexpr field::Text name{4, 30};
  static constexpr field::U8 path_length{46};
  static constexpr field::U8 drive{47};  // the path's first character
  static constexpr field::U16 group{111};
  static constexpr AccessBlock upload{118};
  static constexpr AccessBlock download{128};
  static constexpr AccessBlock list{138};
  static constexpr field::U16s alt_groups{148, 3};
  static constexpr field::U8 device{154};
};
static_assert(field::in_order_inside<9>(
    {field::span(AreaLayout::name), field::span(AreaLayout::path_length), field::span(AreaLayout::drive),
     field::span(AreaLayout::group), field::span(AreaLayout::upload),
     field::span(AreaLayout::download), field::span(AreaLayout::list), field::span(AreaLayout::alt_groups),
     field::span(AreaLayout::device)},
    AreaLayout::size));

}  // namespace bbs
