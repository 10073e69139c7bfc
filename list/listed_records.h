// SPDX-License-Identifier: MIT
// What the listing keeps of FGROUPS.RA and FILES.RA, each read once from its
// start in pieces through one buffer: the named groups, and of every area
// that is listed its number, groups and name, with the areas of each group
// in file order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "bbs/file_io.h"

namespace varlist {

class ListedRecords {
 public:
  // A named group record.
  struct Group {
    std::uint16_t number;  // its position in FGROUPS.RA
    std::uint16_t security;
    std::uint8_t name_length;
    char name[40];
    std::string_view name_text() const { return {name, name_length}; }
  };
  // An area with a path that belongs to a group record that was read.
  struct Area {
    std::uint16_t number;  // its position in FILES.RA, counted in 16 bits
    std::array<std::uint16_t, 4> groups;
    std::uint8_t listed_in;  // bit j: listed under groups[j] (each group once)
    std::uint8_t name_length;
    char name[30];
    std::string_view name_text() const { return {name, name_length}; }
  };

  ListedRecords();

  // FGROUPS.RA from where `f` stands, at most 65535 records (group numbers
  // are 16-bit). Returns the errno of a failed read; the groups before it
  // are kept.
  [[nodiscard]] bbs::Errno read_groups(bbs::File& f);

  // FILES.RA from where `f` stands, after read_groups. `records_expected`
  // (the file's size in records when it was opened) sizes the table of
  // areas at once. *bytes gets the count of bytes read. Returns the errno of
  // a failed read; the areas before it are kept.
  [[nodiscard]] bbs::Errno read_areas(bbs::File& f, std::uint64_t records_expected, std::uint64_t* bytes);

  const std::vector<Group>& groups() const { return groups_; }
  // The areas listed under group `number`, in file order (after read_areas).
  std::span<const std::uint32_t> areas_of(std::uint16_t number) const {
    return {members_.data() + group_end_[number - 1u], group_end_[number] - group_end_[number - 1u]};
  }
  const Area& area(std::uint32_t i) const { return areas_[i]; }

 private:
  void sort_by_group();

  std::unique_ptr<std::uint8_t[]> piece_;
  std::size_t group_records_ = 0;  // empty ones included
  std::vector<Group> groups_;
  std::vector<Area> areas_;
  // The indices into areas_ of group 1's areas, then group 2's, and so on;
  // group n's end where group_end_[n] says (group_end_[0] is 0).
  std::vector<std::uint32_t> members_;
  std::vector<std::size_t> group_end_;
};

}  // namespace varlist
