// SPDX-License-Identifier: MIT
#include "list/listed_areas.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "bbs/area_record.h"
#include "bbs/record_reader.h"

namespace varlist {

bbs::Errno ListedAreas::read(bbs::File& f, std::span<std::uint8_t> piece, std::uint64_t records_expected,
                             std::uint64_t* bytes) {
  // A count of each group's areas, for as many groups as are named.
  std::vector<std::uint32_t> counts(1, 0);
  const std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(records_expected, areas_.max_size()));
  areas_.reserve(expected);
  const bbs::Errno error =
      bbs::read_in_pieces<bbs::AreaView>(f, piece, SIZE_MAX, bytes, [&](std::size_t index, bbs::AreaView a) {
        if (a.path_length() == 0) return;
        Area row;
        row.groups = a.groups();
        row.listed_in = 0;
        a.for_each_group([&](std::uint16_t n) {
          const auto j = std::find(row.groups.begin(), row.groups.end(), n) - row.groups.begin();
          row.listed_in = static_cast<std::uint8_t>(row.listed_in | 1u << j);
          if (n >= counts.size()) counts.resize(n + 1u, 0);
          ++counts[n];
        });
        if (row.listed_in == 0) return;
        // An area takes up to four of the 32-bit places: more areas could
        // not be held anyway.
        if (areas_.size() >= UINT32_MAX / 4) throw std::bad_alloc();
        row.number = static_cast<std::uint16_t>(index + 1);
        const std::string_view name = a.name_text();
        row.name_length = static_cast<std::uint8_t>(std::min(name.size(), sizeof row.name));
        std::memcpy(row.name, name.data(), row.name_length);
        areas_.push_back(row);
      });

  // Each group's count becomes its start, then its end as its areas are
  // placed in file order.
  group_end_ = std::move(counts);
  std::uint32_t total = 0;
  for (std::size_t n = 1; n < group_end_.size(); ++n) {
    const std::uint32_t count = group_end_[n];
    group_end_[n] = total;
    total += count;
  }
  members_.resize(total);
  for (std::size_t i = 0; i < areas_.size(); ++i)
    for (std::size_t j = 0; j < 4; ++j)
      if (areas_[i].listed_in & 1u << j) members_[group_end_[areas_[i].groups[j]]++] = static_cast<std::uint32_t>(i);
  return error;
}

}  // namespace varlist
