// SPDX-License-Identifier: MIT
// The kinds of field a BBS record holds and how each is read and written
// over raw record bytes, little-endian. The fields themselves, with their
// offsets, are in record_layout.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bbs {

// Four flag bytes, for the flag letters A, B, C and D.
using FlagBytes = std::array<std::uint8_t, 4>;

namespace field {

struct U8 {
  std::size_t offset;
  static constexpr std::size_t width = 1;
};
struct U16 {
  std::size_t offset;
  static constexpr std::size_t width = 2;
};
struct Flags {
  std::size_t offset;
  static constexpr std::size_t width = 4;
};
// A length byte, then `capacity` characters with no terminator.
struct Text {
  std::size_t offset;
  std::size_t capacity;
  constexpr U8 length() const { return {offset}; }
  constexpr std::size_t width() const { return 1 + capacity; }
};
// `count` 16-bit numbers one after another.
struct U16s {
  std::size_t offset;
  std::size_t count;
  constexpr U16 at(std::size_t i) const { return {offset + 2 * i}; }
  constexpr std::size_t width() const { return 2 * count; }
};
// `count` sets of four flag bytes one after another.
struct FlagSets {
  std::size_t offset;
  std::size_t count;
  constexpr Flags at(std::size_t i) const { return {offset + Flags::width * i}; }
  constexpr std::size_t width() const { return Flags::width * count; }
};
// Bytes that are carried or zeroed, never read as a value.
struct Bytes {
  std::size_t offset;
  std::size_t width;
};

inline std::uint8_t get(const std::uint8_t* rec, U8 f) { return rec[f.offset]; }
inline std::uint16_t get(const std::uint8_t* rec, U16 f) {
  return static_cast<std::uint16_t>(rec[f.offset] | (rec[f.offset + 1] << 8));
}
inline FlagBytes get(const std::uint8_t* rec, Flags f) {
  return {rec[f.offset], rec[f.offset + 1], rec[f.offset + 2], rec[f.offset + 3]};
}
// The valid characters; a length byte above the field is clamped to it, so
// a reader never takes bytes of the next field as characters.
inline std::string_view get(const std::uint8_t* rec, Text f) {
  std::size_t len = rec[f.offset];
  if (len > f.capacity) len = f.capacity;
  return {reinterpret_cast<const char*>(rec + f.offset + 1), len};
}
inline std::span<const std::uint8_t> get(const std::uint8_t* rec, Bytes f) { return {rec + f.offset, f.width}; }

inline void put(std::uint8_t* rec, U8 f, std::uint8_t v) { rec[f.offset] = v; }
inline void put(std::uint8_t* rec, U16 f, std::uint16_t v) {
  rec[f.offset] = static_cast<std::uint8_t>(v & 0xFF);
  rec[f.offset + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put(std::uint8_t* rec, Flags f, const FlagBytes& v) {
  for (std::size_t i = 0; i < v.size(); ++i) rec[f.offset + i] = v[i];
}
// The length byte of `text`'s whole size (as far as a byte holds it) and its
// first `capacity` characters: a longer text is cut in the field but keeps
// its length, as the BBS's own editors leave it.
inline void put(std::uint8_t* rec, Text f, std::string_view text) {
  rec[f.offset] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size() && i < f.capacity; ++i)
    rec[f.offset + 1 + i] = static_cast<std::uint8_t>(text[i]);
}
inline void put(std::uint8_t* rec, Bytes f, std::uint8_t v) {
  for (std::size_t i = 0; i < f.width; ++i) rec[f.offset + i] = v;
}

// A field's place, whatever its kind, for the checks of a layout.
struct Span {
  std::size_t offset, width;
};
constexpr Span span(U8 f) { return {f.offset, f.width}; }
constexpr Span span(U16 f) { return {f.offset, f.width}; }
constexpr Span span(Flags f) { return {f.offset, f.width}; }
constexpr Span span(Text f) { return {f.offset, f.width()}; }
constexpr Span span(U16s f) { return {f.offset, f.width()}; }
constexpr Span span(FlagSets f) { return {f.offset, f.width()}; }
constexpr Span span(Bytes f) { return {f.offset, f.width}; }

// True when the fields, given in file order, do not overlap and all lie
// inside a record of `size` bytes.
template <std::size_t N>
constexpr bool in_order_inside(const std::array<Span, N>& fields, std::size_t size) {
  std::size_t end = 0;
  for (const Span& f : fields) {
    if (f.offset < end || f.width == 0) return false;
    end = f.offset + f.width;
  }
  return end <= size;
}

}  // namespace field
}  // namespace bbs
