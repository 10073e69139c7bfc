// SPDX-License-Identifier: MIT
// One 153-byte record of FGROUPS.RA: owned (GroupRecord) or seen in place
// over file bytes (GroupView), with the same accessors.
#pragma once

#include <string>
#include <string_view>

#include "bbs/fixed_record.h"
#include "bbs/record_layout.h"

namespace bbs {

// The fields of a group record over the bytes that `Self::data()` gives.
template <class Self>
class GroupFields {
 public:
  using Layout = GroupLayout;
  static constexpr std::size_t name_capacity = Layout::name.capacity;

  std::uint16_t lead_word() const { return field::get(raw(), Layout::lead_word); }
  std::uint8_t name_length() const { return field::get(raw(), Layout::name.length()); }
  bool is_empty() const { return name_length() == 0; }
  // The name's valid characters, the length clamped to the 40-byte field;
  // a view into the record's bytes.
  std::string_view name_text() const { return field::get(raw(), Layout::name); }
  std::string name() const { return std::string(name_text()); }
  std::uint16_t security() const { return field::get(raw(), Layout::security); }
  FlagBytes flags() const { return field::get(raw(), Layout::flags); }
  FlagBytes aux_flags() const { return field::get(raw(), Layout::aux_flags); }

 private:
  const std::uint8_t* raw() const { return static_cast<const Self&>(*this).data(); }
};

class GroupRecord : public FixedRecord<GroupLayout::size>, public GroupFields<GroupRecord> {
 public:
  using FixedRecord::FixedRecord;

  void set_name_length(std::uint8_t n) { field::put(data(), Layout::name.length(), n); }
  // Name character i, counted from 1 as the BBS does (right after the
  // length).
  void set_name_char(std::size_t i, std::uint8_t c) { set_u8(Layout::name.offset + i, c); }
  // The name's length and as many characters as the field holds.
  void set_lead_word(std::uint16_t v) { field::put(data(), Layout::lead_word, v); }
  void set_name(std::string_view name) { field::put(data(), Layout::name, name); }
  void set_security(std::uint16_t v) { field::put(data(), Layout::security, v); }
  void set_flags(const FlagBytes& v) { field::put(data(), Layout::flags, v); }
  void set_aux_flags(const FlagBytes& v) { field::put(data(), Layout::aux_flags, v); }
};
static_assert(GroupRecord::size == GroupLayout::size);

// A group record read in place: the bytes stay where they are (a mapped
// file, a read buffer) and must outlive the view.
class GroupView : public GroupFields<GroupView> {
 public:
  static constexpr std::size_t size = GroupLayout::size;
  explicit GroupView(const std::uint8_t* record) : record_(record) {}
  const std::uint8_t* data() const { return record_; }

 private:
  const std::uint8_t* record_;
};

// Readable test failures: the fields, then every byte.
void PrintTo(const GroupRecord& record, std::ostream* os);
void PrintTo(const GroupView& view, std::ostream* os);

}  // namespace bbs
