// SPDX-License-Identifier: MIT
// Reading a whole BBS file in order, piece by piece through one buffer,
// with its records handed out as views over the buffer's bytes (GroupView,
// AreaView).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bbs/file_io.h"

namespace bbs {

// Opens a BBS file for reading. A directory counts as a file that cannot be
// opened (EISDIR), as it would under DOS.
[[nodiscard]] Errno open_for_reading(File& f, const std::string& path);

// Reads the whole records of `f` from where it stands into `buffer`, as
// many as it holds at a time, and hands each to each(index, View) in file
// order, at most `max_records` of them. A piece at the end shorter than a
// record is left out. *bytes gets the count of bytes read. Returns the errno
// of a failed read; the records before it have been handed out. `buffer`
// must hold at least one record.
template <class View, class Each>
[[nodiscard]] Errno read_in_pieces(File& f, std::span<std::uint8_t> buffer, std::size_t max_records,
                                   std::uint64_t* bytes, Each each) {
  const std::size_t per_piece = buffer.size() / View::size;
  *bytes = 0;
  for (std::size_t index = 0; index < max_records;) {
    const std::size_t want = std::min(per_piece, max_records - index) * View::size;
    std::size_t got = 0;
    const Errno e = f.read(buffer.data(), want, &got);
    *bytes += got;
    for (std::size_t at = 0; at + View::size <= got; at += View::size) each(index++, View(buffer.data() + at));
    if (e != 0) return e;
    if (got < want) break;
  }
  return 0;
}

}  // namespace bbs
