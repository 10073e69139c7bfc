// SPDX-License-Identifier: MIT
// Reading and in-place rewriting of FGROUPS.RA and FILES.RA.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "bbs/status.h"

namespace bbs {

// Group numbers are 16-bit: records past this one are never read.
constexpr std::uint32_t max_group_records = 65535;

// Records per read of the record readers.
constexpr std::size_t read_piece_records = 512;
// Records per piece of the programs' update pass: about 1 MiB of area
// records. A smaller file gets buffers of its own size.
constexpr std::size_t update_piece_records = (1024 * 1024) / AreaRecord::size;

// Hands every whole record with its number (from 1, empty records included)
// to `each`, in file order. A trailing partial record is ignored.
Status read_groups(const std::string& path,
                   const std::function<void(std::uint16_t n, const GroupRecord&)>& each);

// Reads record n, lets `change` set fields, writes the 153 bytes back at the
// same place, whole or not at all (see replace_range). Writes nothing when
// record n is not wholly in the file, or when `still_ours` (if given) says
// the record read is not the group the caller means (Failure::Kind::changed).
Status rewrite_group_record(const std::string& path, std::uint16_t n,
                            const std::function<void(GroupRecord&)>& change,
                            const std::function<bool(const GroupRecord&)>& still_ours = {});

// The read pass: every whole area record with its number from 1.
Status read_areas(const std::string& path,
                  const std::function<void(std::uint32_t k, const AreaRecord&)>& each);

// The update pass: every record that belongs to group n is handed to
// `change` and written back in place, whole or not at all. Other records are
// only read. The file is read one piece of `piece_records` records at a time
// (fewer when the file holds fewer; at least one) and the piece's records
// are written back before the next is read, so a
// record is at most one piece old when it goes back; each run of adjacent
// records of the group in a piece goes back with one write (see
// replace_range: a run that cannot be written whole is left all old). Before each piece's
// writes the file's size is checked: when it has shrunk since the pass
// began, the pass stops there (Failure::Kind::shrunk) and never writes past
// the end. A failed write ends the pass and is returned.
Status update_areas(const std::string& path, std::uint16_t n,
                    const std::function<void(AreaRecord&)>& change,
                    std::size_t piece_records = update_piece_records);

}  // namespace bbs
