// SPDX-License-Identifier: MIT
// What the listing keeps of FILES.RA, read once from its start: of every
// area that is listed its number, groups and name, and for each group the
// areas listed under it, in file order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bbs/file_io.h"

namespace varlist {

class ListedAreas {
 public:
  // An area with a path, in a group.
  struct Area {
    std::uint16_t number;  // its position in FILES.RA, counted in 16 bits
    std::array<std::uint16_t, 4> groups;
    std::uint8_t listed_in;  // bit j: listed under groups[j] (each group once)
    std::uint8_t name_length;
    char name[30];
    std::string_view name_text() const { return {name, name_length}; }
  };

  // FILES.RA from where `f` stands, through `piece` (at least one record).
  // `records_expected` (the file's size in records when it was opened)
  // sizes the table of areas at once. *bytes gets the count of bytes read.
  // Returns the errno of a failed read; the areas before it are kept.
  [[nodiscard]] bbs::Errno read(bbs::File& f, std::span<std::uint8_t> piece, std::uint64_t records_expected,
                                std::uint64_t* bytes);

  // The indices of the areas listed under group n, in file order.
  std::span<const std::uint32_t> of_group(std::uint16_t n) const {
    if (n >= group_end_.size()) return {};
    return {members_.data() + group_end_[n - 1u], group_end_[n] - group_end_[n - 1u]};
  }
  const Area& operator[](std::uint32_t i) const { return areas_[i]; }

 private:
  std::vector<Area> areas_;
  // The indices into areas_ of group 1's areas, then group 2's, and so on;
  // group n's end where group_end_[n] says (group_end_[0] is 0).
  std::vector<std::uint32_t> members_;
  std::vector<std::uint32_t> group_end_;
};

}  // namespace varlist
