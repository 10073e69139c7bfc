// SPDX-License-Identifier: MIT
// What the listing keeps of FILES.RA, read once from its start: of every
// area that is listed its number, groups and name, and for each group the
// areas listed under it, in file order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bbs/file_io.h"

namespace varlist {

class ListedAreas {
 public:
  // An area with a path, in a group, as it is listed.
  struct Area {
    std::uint16_t number;  // its position in FILES.RA, counted in 16 bits
    std::array<std::uint16_t, 4> groups;
    // Its name as far as its length byte goes (on past the record's 30
    // characters, as the BBS's listings read it), 40 at most, padded with
    // blanks.
    std::array<char, 40> name;
  };

  // FILES.RA from where `f` stands, through `piece` (at least one record).
  // `records_expected` (the file's size in records when it was opened)
  // sizes the table of areas at once. *bytes gets the count of bytes read.
  // Returns the errno of a failed read; the areas before it are kept.
  [[nodiscard]] bbs::Errno read(bbs::File& f, std::span<std::uint8_t> piece, std::uint64_t records_expected,
                                std::uint64_t* bytes);

  // Calls each(const Area&) for the areas listed under group n, in file
  // order.
  template <class Each>
  void for_each_of_group(std::uint16_t n, Each each) const {
    if (n == 0 || n >= group_end_.size()) return;
    const std::uint32_t* const end = members_.data() + group_end_[n];
    const std::uint32_t* const last = members_.data() + members_.size();
    for (const std::uint32_t* member = members_.data() + group_end_[n - 1u]; member != end; ++member) {
      // A group's areas lie anywhere in the table: the bytes of the one
      // some places on (of the next groups past the end of this one) are
      // fetched while this one's line is made.
      if (last - member > fetch_ahead) {
        __builtin_prefetch(packed_.get() + member[fetch_ahead]);
        __builtin_prefetch(packed_.get() + member[fetch_ahead] + packing_room - 1);
      }
      each(unpack(packed_.get() + *member));
    }
  }

 private:
  // The bytes from the start of an area's packing that packing it writes
  // (all four groups, then the name) and that unpacking it reads (all four
  // groups, 40 characters of name).
  static constexpr std::size_t packing_room = 4 + 4 * 2 + sizeof(Area::name);
  static constexpr std::ptrdiff_t fetch_ahead = 16;

  static Area unpack(const std::uint8_t* at);
  // Room for the next area's packing and the reads of its unpacking.
  void make_room(std::size_t more);

  // Each listed area in file order, packed in as many bytes as it needs:
  // its number (2 bytes), the length of its name, a byte of its listed
  // places (low four bits: bit j for groups[j], each group once) and the
  // count of its groups kept less one, the groups up to the last that is
  // not 0 (2 bytes each) and the name's characters.
  std::unique_ptr<std::uint8_t[]> packed_;
  std::size_t packed_size_ = 0;
  std::size_t packed_room_ = 0;
  // The offsets in packed_ of group 1's areas, then group 2's, and so on;
  // group n's end where group_end_[n] says (group_end_[0] is 0).
  std::vector<std::uint32_t> members_;
  std::vector<std::uint32_t> group_end_;
};

}  // namespace varlist
