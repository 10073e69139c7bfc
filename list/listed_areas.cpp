// SPDX-License-Identifier: MIT
#include "list/listed_areas.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>

#include "bbs/area_record.h"
#include "bbs/record_reader.h"

namespace varlist {
namespace {

constexpr std::size_t groups_at = 4;

// How many groups a packing keeps, and how long it is.
std::size_t groups_kept(const std::uint8_t* at) { return (at[3] >> 4) + 1u; }
std::size_t packed_length(std::size_t kept, std::size_t name_length) { return groups_at + 2 * kept + name_length; }

}  // namespace

ListedAreas::Area ListedAreas::unpack(const std::uint8_t* at) {
  Area area;
  std::memcpy(&area.number, at, 2);
  const std::uint8_t name_length = at[2];
  const std::size_t kept = groups_kept(at);
  // All four are read (past the groups kept lie bytes of the name), and
  // those not kept made 0.
  std::memcpy(area.groups.data(), at + groups_at, 4 * 2);
  for (std::size_t j = 0; j < area.groups.size(); ++j)
    area.groups[j] = static_cast<std::uint16_t>(area.groups[j] & -static_cast<unsigned>(j < kept));
  std::memcpy(area.name.data(), at + groups_at + 2 * kept, area.name.size());
  for (std::uint8_t i = 0; i < area.name.size(); ++i) area.name[i] = i < name_length ? area.name[i] : ' ';
  return area;
}

void ListedAreas::make_room(std::size_t more) {
  if (packed_room_ - packed_size_ >= more) return;
  // Places in the table are 32-bit offsets; an area takes at least six
  // bytes for its four places at most, so their count fits 32 bits too.
  if (packed_size_ > UINT32_MAX - more) throw std::bad_alloc();
  const std::size_t room = std::max(packed_size_ + more, 2 * packed_room_);
  // Not cleared: only the pages written are ever given memory.
  std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[room]);
  if (packed_size_ > 0) std::memcpy(larger.get(), packed_.get(), packed_size_);
  packed_ = std::move(larger);
  packed_room_ = room;
}

bbs::Errno ListedAreas::read(bbs::File& f, std::span<std::uint8_t> piece, std::uint64_t records_expected,
                             std::uint64_t* bytes) {
  // A count of each group's areas, for as many groups as are named.
  std::vector<std::uint32_t> counts(1, 0);
  // Room for every record at its largest, at once.
  make_room(static_cast<std::size_t>(std::min<std::uint64_t>(records_expected, UINT32_MAX / packing_room)) *
            packing_room);
  const bbs::Errno error =
      bbs::read_in_pieces<bbs::AreaView>(f, piece, SIZE_MAX, bytes, [&](std::size_t index, bbs::AreaView a) {
        if (a.path_length() == 0) return;
        const std::array<std::uint16_t, 4> groups = a.groups();
        const unsigned places = a.group_places();
        if (places == 0) return;
        for (unsigned left = places; left != 0; left &= left - 1u) {
          const std::uint16_t n = groups[std::countr_zero(left)];
          if (n >= counts.size()) counts.resize(n + 1u, 0);
          ++counts[n];
        }
        make_room(packing_room);
        // The groups up to the last that is not 0.
        unsigned set = 0;
        for (std::size_t j = 0; j < groups.size(); ++j) set |= unsigned{groups[j] != 0} << j;
        const std::size_t kept = std::bit_width(set);
        std::uint8_t* const at = packed_.get() + packed_size_;
        const auto number = static_cast<std::uint16_t>(index + 1);
        std::memcpy(at, &number, 2);
        const std::string_view name = a.name_read_on(sizeof(Area::name));
        at[2] = static_cast<std::uint8_t>(name.size());
        at[3] = static_cast<std::uint8_t>(places | (kept - 1u) << 4);
        std::memcpy(at + groups_at, groups.data(), 4 * 2);
        std::memcpy(at + groups_at + 2 * kept, name.data(), at[2]);
        packed_size_ += packed_length(kept, at[2]);
      });
  // The last area's unpacking reads past its end.
  make_room(packing_room);
  std::memset(packed_.get() + packed_size_, 0, packing_room);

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
  for (std::size_t at = 0; at < packed_size_;) {
    const std::uint8_t* const area = packed_.get() + at;
    for (unsigned places = area[3] & 0xFu; places != 0; places &= places - 1u) {
      std::uint16_t group;
      std::memcpy(&group, area + groups_at + 2 * std::countr_zero(places), 2);
      members_[group_end_[group]++] = static_cast<std::uint32_t>(at);
    }
    at += packed_length(groups_kept(area), area[2]);
  }
  return error;
}

}  // namespace varlist
