// SPDX-License-Identifier: MIT
#include "bbs/record_file.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace bbs {
namespace {

// Reads fixed records in large chunks; `each` gets the record's byte offset.
template <std::size_t N>
Status for_each_record(File& f, const std::string& path, std::uint64_t max_records,
                       const std::function<bool(std::uint64_t index, std::span<const std::uint8_t>)>& each) {
  // As many records as the file holds, up to a piece, and at least one.
  std::uint64_t bytes = 0;
  if (Errno e = f.size(&bytes)) return failure(Failure::Kind::read, path, e);
  // With N = 153, a file of 1000 bytes gets 6 records, or 918 bytes; the second read gives the
  // other 82, which make no whole record. The minimum of one matters for an empty file: with an
  // empty buffer, the test for a short read could not end the loop.
  const std::size_t per_chunk = static_cast<std::size_t>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(read_piece_records, bytes / N)));
  std::vector<std::uint8_t> buf(N * per_chunk);
  std::uint64_t index = 0;
  for (;;) {
    std::size_t got = 0;
    if (Errno e = f.read(buf.data(), buf.size(), &got)) return failure(Failure::Kind::read, path, e);
    // File::read fills the buffer unless the file ends, so no record is split between two chunks.
    std::size_t whole = got / N;
    for (std::size_t i = 0; i < whole; ++i) {
      if (index >= max_records) return {};
      // A false from `each` stops the pass early and still counts as success.
      if (!each(index++, std::span<const std::uint8_t>(buf.data() + i * N, N))) return {};
    }
    if (got < buf.size()) return {};
  }
}

Status close_checked(File& f, const std::string& path, Failure::Kind kind) {
  if (Errno e = f.close()) return failure(kind, path, e);
  return {};
}

}  // namespace

Status read_groups(const std::string& path,
                   const std::function<void(std::uint16_t, const GroupRecord&)>& each) {
  File f;
  if (Errno e = f.open(path, File::Mode::read)) return failure(Failure::Kind::open, path, e);
  Status s = for_each_record<GroupRecord::size>(
      f, path, max_group_records, [&](std::uint64_t i, std::span<const std::uint8_t> raw) {
        // The index stays below max_group_records, so i + 1 is at most 65535 and fits the 16-bit
        // number.
        each(static_cast<std::uint16_t>(i + 1), GroupRecord(raw));
        return true;
      });
  if (s.failed()) return s;
  return close_checked(f, path, Failure::Kind::read);
}

Status read_areas(const std::string& path,
                  const std::function<void(std::uint32_t, const AreaRecord&)>& each) {
  File f;
  if (Errno e = f.open(path, File::Mode::read)) return failure(Failure::Kind::open, path, e);
  Status s = for_each_record<AreaRecord::size>(
      f, path, UINT32_MAX, [&](std::uint64_t i, std::span<const std::uint8_t> raw) {
        each(static_cast<std::uint32_t>(i + 1), AreaRecord(raw));
        return true;
      });
  // On this path the destructor closes the file, and the read error is the one reported.
  if (s.failed()) return s;
  return close_checked(f, path, Failure::Kind::read);
}

Status read_group_areas(File& f, const std::string& path, std::uint16_t n,
                        const std::function<void(std::uint32_t, const AreaRecord&)>& each, std::size_t piece_records) {
  constexpr std::size_t N = AreaRecord::size;
  std::uint64_t bytes = 0;
  if (Errno e = f.size(&bytes)) return failure(Failure::Kind::read, path, e);
  // A small file must not pay for a large piece; only what was read is
  // looked at, so the buffer is not cleared first.
  const std::size_t records =
      static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(piece_records, bytes / N)));
  const std::size_t piece_size = N * records;
  const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(piece_size);
  // The caller's File may stand anywhere, so the pass rewinds it first; it does not put the old
  // position back.
  if (Errno e = f.seek(0)) return failure(Failure::Kind::read, path, e);
  std::uint32_t k = 0;
  for (;;) {
    std::size_t got = 0;
    if (Errno e = f.read(piece.get(), piece_size, &got)) return failure(Failure::Kind::read, path, e);
    for (std::size_t i = 0; i + N <= got; i += N) {
      // Counted before the group test, so `k` is the place in the file: if records 2 and 5 belong
      // to the group, `each` gets 2 and 5.
      ++k;
      // The test looks at the bytes in the buffer, and a record is copied out only on a match.
      // That copy lasts just for the call.
      if (AreaView(piece.get() + i).belongs_to(n)) each(k, AreaRecord(std::span<const std::uint8_t>(piece.get() + i, N)));
    }
    // When the file ends exactly with a full piece, one more read gives 0 bytes and ends the pass
    // here.
    if (got < piece_size) return {};
  }
}

}  // namespace bbs
