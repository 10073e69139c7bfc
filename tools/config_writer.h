// SPDX-License-Identifier: MIT
// Builds BBS configuration files from names and numbers: shared by the demo
// configuration and the benchmark's large one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"

namespace config_writer {

bbs::GroupRecord group(const std::string& name, std::uint16_t security, bbs::FlagBytes flags);

// An area of group `grp` (and the alternative groups given); an empty path
// means the area has none. All three security levels are 10.
bbs::AreaRecord area(const std::string& name, const std::string& path, std::uint16_t grp,
                     std::vector<std::uint16_t> alt = {});

// Creates or replaces `path` with the bytes. False when that fails.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Creates or replaces `path` with the records. False when that fails.
template <class Rec>
bool write_records(const std::string& path, const std::vector<Rec>& recs) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(recs.size() * Rec::size);
  for (const auto& r : recs) bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
  return write_file(path, bytes);
}

}  // namespace config_writer
