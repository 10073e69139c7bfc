// SPDX-License-Identifier: MIT
// Builds BBS configuration files from names and numbers: shared by the demo
// configuration and the benchmark's large one. The records are as the
// BBS's own editor writes them, so that any reader of its files takes
// them: each record's own number in its first word, names and paths cut
// to their fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"

namespace config_writer {

// The longest path the BBS keeps for an area; the bytes after it in the
// record are fields of its own.
constexpr std::size_t path_capacity = 40;

bbs::GroupRecord group(const std::string& name, std::uint16_t security, bbs::FlagBytes flags);

// An area of group `grp` (and the alternative groups given); an empty path
// means the area has none. All three security levels are 10.
bbs::AreaRecord area(const std::string& name, const std::string& path, std::uint16_t grp,
                     std::vector<std::uint16_t> alt = {});

// Creates or replaces `path` with the bytes. False when that fails.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Creates or replaces `path` with the records, each that has a name
// numbered by its position (from 1) in its first word; an empty slot stays
// all zero, as an unused record. False when that fails.
template <class Rec>
bool write_records(const std::string& path, std::vector<Rec> recs) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(recs.size() * Rec::size);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (recs[i].name_length() != 0) recs[i].set_lead_word(static_cast<std::uint16_t>(i + 1));
    bytes.insert(bytes.end(), recs[i].bytes().begin(), recs[i].bytes().end());
  }
  return write_file(path, bytes);
}

}  // namespace config_writer
