// SPDX-License-Identifier: MIT
// The layouts of the records: the one place where the offset and width of
// each field is written. Owned records and views over file bytes both read
// their fields from here (group_record.h, area_record.h), and so does the
// catalogue's own DISKS.DAT record (catalogue/disk_record.h).
#pragma once

#include <stdexcept>

#include "bbs/record_fields.h"

namespace bbs {

// The accesses a record carries attributes for, in the order of the
// attribute form's lines: the group record has the group's, an area record
// one block for each of the others.
enum class Access : std::uint8_t { group, download, list, upload };
constexpr Access area_accesses[] = {Access::download, Access::list, Access::upload};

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
  // Where the BBS keeps the record's own number (as in a group record);
  // carried unchanged.
  static constexpr field::U16 lead_word{0};
  static constexpr field::Text name{4, 30};
  // Up to the group number; only the length and the first character (the
  // drive letter) are ever read.
  static constexpr field::Text path{46, 64};
  static constexpr field::U8 drive{path.offset + 1};
  static constexpr field::U16 group{111};
  static constexpr AccessBlock upload{118};
  static constexpr AccessBlock download{128};
  static constexpr AccessBlock list{138};
  static constexpr field::U16s alt_groups{148, 3};
  static constexpr field::U8 device{154};

  // The block of an area access; an area has none for the group.
  static constexpr AccessBlock block(Access a) {
    switch (a) {
      case Access::download: return download;
      case Access::list: return list;
      case Access::upload: return upload;
      case Access::group: break;
    }
    throw std::invalid_argument("an area record has no group access");
  }
};
static_assert(field::in_order_inside<9>(
    {field::span(AreaLayout::lead_word), field::span(AreaLayout::name), field::span(AreaLayout::path), field::span(AreaLayout::group),
     field::span(AreaLayout::upload), field::span(AreaLayout::download), field::span(AreaLayout::list),
     field::span(AreaLayout::alt_groups), field::span(AreaLayout::device)},
    AreaLayout::size));
static_assert(AreaLayout::drive.offset == AreaLayout::path.offset + 1 &&
              AreaLayout::path.offset + AreaLayout::path.width() == AreaLayout::group.offset);

// The bytes a mount or dismount may change, and no others: a journal
// whose old and new bytes differ anywhere else is none of theirs. The name
// fields are taken whole, up to the next field, as a name is padded or cut.
constexpr field::Span group_step_spans[] = {
    {GroupLayout::name.offset, GroupLayout::security.offset - GroupLayout::name.offset},
    field::span(GroupLayout::security), field::span(GroupLayout::flags), field::span(GroupLayout::aux_flags)};
constexpr field::Span area_step_spans[] = {
    {AreaLayout::name.offset, AreaLayout::path.offset - AreaLayout::name.offset},
    field::span(AreaLayout::drive),
    field::span(AreaLayout::upload),
    field::span(AreaLayout::download),
    field::span(AreaLayout::list),
    field::span(AreaLayout::device)};

// One record of DISKS.DAT, the catalogue's own file: eight access slots of
// each kind, the online set first.
struct DiskLayout {
  static constexpr std::size_t size = 105;
  static constexpr std::size_t slots = 8;
  static constexpr field::U16 group_number{0};
  static constexpr field::U8 drive{2};
  static constexpr field::U8 device{3};
  static constexpr field::U16s security{4, slots};
  static constexpr field::FlagSets flags{20, slots};
  static constexpr field::FlagSets aux_flags{52, slots};
  static constexpr field::U16 change_names{84};
  static constexpr field::U16 change_security{86};
  static constexpr field::U16 change_flags{88};
  // Written as zeros, ignored when read.
  static constexpr field::Bytes reserved{90, 15};
};
static_assert(field::in_order_inside<10>(
    {field::span(DiskLayout::group_number), field::span(DiskLayout::drive), field::span(DiskLayout::device),
     field::span(DiskLayout::security), field::span(DiskLayout::flags), field::span(DiskLayout::aux_flags),
     field::span(DiskLayout::change_names), field::span(DiskLayout::change_security),
     field::span(DiskLayout::change_flags), field::span(DiskLayout::reserved)},
    DiskLayout::size));
static_assert(DiskLayout::reserved.offset + DiskLayout::reserved.width == DiskLayout::size);

}  // namespace bbs
