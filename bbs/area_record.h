// SPDX-License-Identifier: MIT
// One 168-byte record of FILES.RA: owned (AreaRecord) or seen in place over
// file bytes (AreaView), with the same accessors.
#pragma once

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "bbs/group_record.h"

namespace bbs {

// The fields of an area record over the bytes that `Self::data()` gives.
template <class Self>
class AreaFields {
 public:
  using Layout = AreaLayout;
  static constexpr std::size_t name_capacity = Layout::name.capacity;

  std::uint16_t lead_word() const { return field::get(raw(), Layout::lead_word); }
  std::uint8_t name_length() const { return field::get(raw(), Layout::name.length()); }
  // The name's valid characters, the length clamped to the 30-byte field;
  // a view into the record's bytes.
  std::string_view name_text() const { return field::get(raw(), Layout::name); }
  std::string name() const { return std::string(name_text()); }
  // The name as the BBS's listings read it: as many characters as its
  // length byte gives, at most `most`, running on past the 30-byte field
  // into the bytes after it; a view into the record's bytes.
  std::string_view name_read_on(std::size_t most) const {
    const std::size_t room = Layout::size - Layout::name.offset - 1;
    const std::size_t len = std::min<std::size_t>(name_length(), std::min(most, room));
    return {reinterpret_cast<const char*>(raw()) + Layout::name.offset + 1, len};
  }
  std::uint8_t path_length() const { return field::get(raw(), Layout::path.length()); }
  std::uint8_t drive() const { return field::get(raw(), Layout::drive); }
  std::uint16_t group() const { return field::get(raw(), Layout::group); }
  std::uint16_t alt_group(int i) const { return field::get(raw(), alt_group_field(i)); }
  std::uint8_t device() const { return field::get(raw(), Layout::device); }
  // Of download, list or upload (an area has no group access).
  std::uint16_t security(Access a) const { return field::get(raw(), Layout::block(a).security()); }
  FlagBytes flags(Access a) const { return field::get(raw(), Layout::block(a).flags()); }
  FlagBytes aux_flags(Access a) const { return field::get(raw(), Layout::block(a).aux_flags()); }

  // The group and the three alt_groups, in this order.
  std::array<std::uint16_t, 4> groups() const {
    const std::uint8_t* r = raw();
    return {field::get(r, Layout::group), field::get(r, Layout::alt_groups.at(0)),
            field::get(r, Layout::alt_groups.at(1)), field::get(r, Layout::alt_groups.at(2))};
  }
  // True when the area belongs to group n: its group or one of its three
  // alt_groups is n (16-bit compares).
  bool belongs_to(std::uint16_t n) const {
    const auto g = groups();
    return g[0] == n || g[1] == n || g[2] == n || g[3] == n;
  }
  // The places of groups() that name the groups the area belongs to, each
  // group once: bit j for groups()[j] when it is not 0 (no group) and no
  // earlier place names the same group. Every test is made, none skipped:
  // there is no branch to guess.
  unsigned group_places() const {
    const auto g = groups();
    const auto place = [&](std::size_t j) {
      bool first = g[j] != 0;
      for (std::size_t i = 0; i < j; ++i) first &= g[i] != g[j];
      return unsigned{first} << j;
    };
    return place(0) | place(1) | place(2) | place(3);
  }
  // Calls each(n) once for every group n >= 1 the area belongs to, in the
  // order of groups().
  template <class Each>
  void for_each_group(Each each) const {
    const auto g = groups();
    for (unsigned places = group_places(); places != 0; places &= places - 1u) each(g[std::countr_zero(places)]);
  }

 protected:
  static constexpr field::U16 alt_group_field(int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= Layout::alt_groups.count) throw std::out_of_range("alt_group");
    return Layout::alt_groups.at(static_cast<std::size_t>(i));
  }

 private:
  const std::uint8_t* raw() const { return static_cast<const Self&>(*this).data(); }
};

class AreaRecord : public FixedRecord<AreaLayout::size>, public AreaFields<AreaRecord> {
 public:
  using FixedRecord::FixedRecord;

  void set_name_length(std::uint8_t n) { field::put(data(), Layout::name.length(), n); }
  // Name character i, counted from 1 (right after the length).
  void set_name_char(std::size_t i, std::uint8_t c) { set_u8(Layout::name.offset + i, c); }
  // The name's length and as many characters as the field holds.
  void set_lead_word(std::uint16_t v) { field::put(data(), Layout::lead_word, v); }
  void set_name(std::string_view name) { field::put(data(), Layout::name, name); }
  // The path's length and as many characters as its field holds; the first
  // is the drive letter.
  void set_path(std::string_view path) { field::put(data(), Layout::path, path); }
  void set_drive(std::uint8_t d) { field::put(data(), Layout::drive, d); }
  void set_group(std::uint16_t g) { field::put(data(), Layout::group, g); }
  void set_alt_group(int i, std::uint16_t g) { field::put(data(), alt_group_field(i), g); }
  void set_device(std::uint8_t d) { field::put(data(), Layout::device, d); }
  void set_security(Access a, std::uint16_t v) { field::put(data(), Layout::block(a).security(), v); }
  void set_flags(Access a, const FlagBytes& v) { field::put(data(), Layout::block(a).flags(), v); }
  void set_aux_flags(Access a, const FlagBytes& v) { field::put(data(), Layout::block(a).aux_flags(), v); }
};
static_assert(AreaRecord::size == AreaLayout::size);

// An area record read in place: the bytes stay where they are (a mapped
// file, a read buffer) and must outlive the view.
class AreaView : public AreaFields<AreaView> {
 public:
  static constexpr std::size_t size = AreaLayout::size;
  explicit AreaView(const std::uint8_t* record) : record_(record) {}
  const std::uint8_t* data() const { return record_; }

 private:
  const std::uint8_t* record_;
};

// True when the area's group or one of its three alternative groups is n.
template <class Self>
bool area_belongs_to(const AreaFields<Self>& area, std::uint16_t n) {
  return area.belongs_to(n);
}

// Readable test failures: the fields, then every byte.
void PrintTo(const AreaRecord& record, std::ostream* os);
void PrintTo(const AreaView& view, std::ostream* os);

}  // namespace bbs
