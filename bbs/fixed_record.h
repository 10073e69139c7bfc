// SPDX-License-Identifier: MIT
// Fixed-size records kept as raw bytes. Fields are read and written through
// little-endian accessors, so every byte no accessor touches survives a
// read-modify-write unchanged.
#pragma once

#include <iosfwd>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace bbs {

template <std::size_t N>
class FixedRecord {
 public:
  static constexpr std::size_t size = N;

  FixedRecord() { bytes_.fill(0); }
  // One block copy: the update and listing passes build a record for every
  // one in the file.
  explicit FixedRecord(std::span<const std::uint8_t> raw) {
    const std::size_t n = std::min(N, raw.size());
    std::copy_n(raw.begin(), n, bytes_.begin());
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(n), bytes_.end(), std::uint8_t{0});
  }

  std::array<std::uint8_t, N>& bytes() { return bytes_; }
  const std::array<std::uint8_t, N>& bytes() const { return bytes_; }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }

  std::uint8_t u8(std::size_t off) const { return bytes_.at(off); }
  void set_u8(std::size_t off, std::uint8_t v) { bytes_.at(off) = v; }

  std::uint16_t u16le(std::size_t off) const {
    return static_cast<std::uint16_t>(bytes_.at(off) | (bytes_.at(off + 1) << 8));
  }
  void set_u16le(std::size_t off, std::uint16_t v) {
    bytes_.at(off) = static_cast<std::uint8_t>(v & 0xFF);
    bytes_.at(off + 1) = static_cast<std::uint8_t>(v >> 8);
  }

  std::array<std::uint8_t, 4> quad(std::size_t off) const {
    return {bytes_.at(off), bytes_.at(off + 1), bytes_.at(off + 2), bytes_.at(off + 3)};
  }
  void set_quad(std::size_t off, const std::array<std::uint8_t, 4>& v) {
    for (std::size_t i = 0; i < 4; ++i) bytes_.at(off + i) = v[i];
  }

  bool operator==(const FixedRecord&) const = default;

 private:
  std::array<std::uint8_t, N> bytes_;
};

// A record's bytes as offset and sixteen hex bytes a line, for test output.
void print_record_bytes(std::span<const std::uint8_t> bytes, std::ostream* os);

}  // namespace bbs
