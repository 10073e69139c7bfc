// SPDX-License-Identifier: MIT
#include "list/listed_records.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <new>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "bbs/record_file.h"
#include "bbs/record_reader.h"

namespace varlist {
namespace {

// Loads the group records, then the areas that belong to them, into tables that can be walked
// group by group without reading a file again. read_groups has to run first: it sets
// group_records_, which sizes the counters in read_areas and bounds the group numbers accepted
// there. read_areas counts areas per group while it reads, and sort_by_group turns the counts into
// the slices of members_ that areas_of returns.
constexpr std::size_t piece_size = 1024 * 1024;

template <class Row>
void copy_name(Row& row, std::string_view name) {
  static_assert(sizeof row.name <= 255);
  row.name_length = static_cast<std::uint8_t>(std::min(name.size(), sizeof row.name));
  std::memcpy(row.name, name.data(), row.name_length);
}

}  // namespace

ListedRecords::ListedRecords() : piece_(new std::uint8_t[piece_size]), group_end_(1, 0) {}

bbs::Errno ListedRecords::read_groups(bbs::File& f) {
  std::uint64_t bytes = 0;
  return bbs::read_in_pieces<bbs::GroupView>(
      f, {piece_.get(), piece_size}, bbs::max_group_records, &bytes, [&](std::size_t index, bbs::GroupView g) {
        // Empty records count too, because a group's number is its position: after a named, an
        // empty and a named record this is 3.
        group_records_ = index + 1;
        if (g.is_empty()) return;
        Group row;
        row.number = static_cast<std::uint16_t>(index + 1);
        row.security = g.security();
        copy_name(row, g.name_text());
        groups_.push_back(row);
      });
}

bbs::Errno ListedRecords::read_areas(bbs::File& f, std::uint64_t records_expected, std::uint64_t* bytes) {
  // Counts of each group's areas first; sort_by_group makes them ends.
  group_end_.assign(group_records_ + 1, 0);
  areas_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(records_expected, areas_.max_size())));
  const bbs::Errno error = bbs::read_in_pieces<bbs::AreaView>(
      f, {piece_.get(), piece_size}, SIZE_MAX, bytes, [&](std::size_t index, bbs::AreaView a) {
        if (a.path_length() == 0) return;
        Area row;
        row.groups = a.groups();
        row.listed_in = 0;
        a.for_each_group([&](std::uint16_t n) {
          if (n > group_records_) return;
          // The first place holding n gets the bit: groups {5, 0, 7, 0} with n = 7 give j = 2 and
          // add 4 to listed_in.
          const auto j = std::find(row.groups.begin(), row.groups.end(), n) - row.groups.begin();
          row.listed_in = static_cast<std::uint8_t>(row.listed_in | 1u << j);
          ++group_end_[n];
        });
        if (row.listed_in == 0) return;
        // Indices into the table are 32-bit: more areas could not be held anyway.
        if (areas_.size() == UINT32_MAX) throw std::bad_alloc();
        row.number = static_cast<std::uint16_t>(index + 1);
        copy_name(row, a.name_text());
        areas_.push_back(row);
      });
  // Runs after a failed read too, so areas_of works for the areas kept.
  sort_by_group();
  return error;
}

void ListedRecords::sort_by_group() {
  // Each group's count becomes its start, then its end as its areas are
  // placed in file order.
  std::size_t total = 0;
  // Counts {0, 2, 1} become starts {0, 0, 2}, and placing the areas moves them to ends {0, 2, 3}.
  for (std::size_t n = 1; n < group_end_.size(); ++n) {
    const std::size_t count = group_end_[n];
    group_end_[n] = total;
    total += count;
  }
  members_.resize(total);
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    const Area& a = areas_[i];
    for (std::size_t j = 0; j < a.groups.size(); ++j)
      if (a.listed_in & 1u << j) members_[group_end_[a.groups[j]]++] = static_cast<std::uint32_t>(i);
  }
}

}  // namespace varlist
