// SPDX-License-Identifier: MIT
// Builders for small FGROUPS.RA / FILES.RA fixtures. Unowned bytes are
// filled with a recognisable pattern so tests can see that they survive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"

namespace testing_support {

// A group record with `name`; every other byte follows a pattern seeded by
// `seed` (so records differ), security and flags set as given.
bbs::GroupRecord make_group(const std::string& name, std::uint16_t security = 10,
                            bbs::FlagBytes flags = {1, 2, 3, 4}, bbs::FlagBytes aux = {5, 6, 7, 8},
                            std::uint8_t seed = 0x40);
bbs::GroupRecord empty_group(std::uint8_t seed = 0x60);

struct AreaShape {
  std::string name;
  std::uint16_t group = 0;
  std::uint16_t alt[3] = {0, 0, 0};
  std::string path = "C:\\FILES";  // empty: no path
  std::uint8_t seed = 0x20;
};
bbs::AreaRecord make_area(const AreaShape& shape);

template <class Rec>
std::vector<std::uint8_t> concat(const std::vector<Rec>& recs) {
  std::vector<std::uint8_t> out;
  for (const auto& r : recs) out.insert(out.end(), r.bytes().begin(), r.bytes().end());
  return out;
}

}  // namespace testing_support
