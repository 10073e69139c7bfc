// SPDX-License-Identifier: MIT
// Reading of FGROUPS.RA and FILES.RA.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bbs/area_record.h"
#include "bbs/file_io.h"
#include "bbs/group_record.h"
#include "bbs/status.h"

namespace bbs {

// Group numbers are 16-bit: records past this one are never read.
constexpr std::uint32_t max_group_records = 65535;

// Records per read of the record readers.
constexpr std::size_t read_piece_records = 512;
// Records per piece of the programs' pass over a group's areas: about 64 KiB
// of area records, a buffer that stays in the cache and costs few pages. A
// smaller file gets a buffer of its own size.
constexpr std::size_t update_piece_records = (64 * 1024) / AreaRecord::size;

// Hands every whole record with its number (from 1, empty records included)
// to `each`, in file order. A trailing partial record is ignored.
Status read_groups(const std::string& path,
                   const std::function<void(std::uint16_t n, const GroupRecord&)>& each);

// The read pass: every whole area record with its number from 1.
Status read_areas(const std::string& path,
                  const std::function<void(std::uint32_t k, const AreaRecord&)>& each);

// The pass over the group's areas, on FILES.RA open already (the caller
// holds it for the whole operation): every whole record that belongs to
// group n (alternate groups included), with its number from 1, handed to
// `each` in file order. The file is read from its start one piece of
// `piece_records` records at a time; the buffer is sized to the file, never
// more than the piece and at least one record, so a small file does not pay
// for a large piece. A trailing partial record is ignored.
Status read_group_areas(File& file, const std::string& path, std::uint16_t n,
                        const std::function<void(std::uint32_t k, const AreaRecord&)>& each,
                        std::size_t piece_records = update_piece_records);

}  // namespace bbs
