// SPDX-License-Identifier: MIT
#include "list/line_format.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "cp437/cp437.h"

namespace varlist {
namespace {

// "00" to "99".
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// 0 to 999 as "%5u" prints them, so that a number is made without a test
// for each of its digits.
constexpr std::array<std::array<char, 5>, 1000> small_numbers = [] {
  std::array<std::array<char, 5>, 1000> numbers{};
  for (unsigned v = 0; v < numbers.size(); ++v) {
    numbers[v] = {' ', ' ', static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                  static_cast<char>('0' + v % 10)};
    for (std::size_t i = 2; i < 4 && numbers[v][i] == '0'; ++i) numbers[v][i] = ' ';
  }
  return numbers;
}();

// v right-aligned in five columns, as "%5u" prints it.
inline char* put_number5(char* p, std::uint16_t v) {
  if (v < small_numbers.size()) {
    std::memcpy(p, small_numbers[v].data(), 5);
  } else {
    // The hundreds and up as the last three columns of theirs, then the
    // last two digits.
    std::memcpy(p, small_numbers[v / 100u].data() + 2, 3);
    std::memcpy(p + 3, &digit_pairs[2 * (v % 100u)], 2);
  }
  return p + 5;
}

// True when every character is printable ASCII, its own text in either
// charset.
inline bool plain(const std::array<char, name_column>& name) {
  std::uint8_t other = 0;
  for (const char c : name) other |= static_cast<std::uint8_t>(c - 0x20) > 0x7E - 0x20;
  return other == 0;
}

// v as "%u" prints it.
char* put_number(char* p, std::uint16_t v) {
  char five[5];
  put_number5(five, v);
  std::size_t blanks = 0;
  while (five[blanks] == ' ') ++blanks;
  std::memcpy(p, five + blanks, 5 - blanks);
  return p + 5 - blanks;
}

char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace

LineFormat::LineFormat(NameCharset charset) {
  for (unsigned b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string text = charset == NameCharset::utf8 ? cp437::to_utf8(std::string_view(&c, 1))
                                                          : cp437::to_ascii(std::string_view(&c, 1));
    if (text.empty() || text.size() > longest_glyph) throw std::logic_error("a glyph longer than a line allows");
    std::memcpy(glyphs_[b].bytes, text.data(), text.size());
    glyphs_[b].size = static_cast<std::uint8_t>(text.size());
  }
}

char* LineFormat::name(char* p, std::string_view name) const {
  // Most names are printable ASCII alone, each byte its own text.
  if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    std::memset(p, ' ', name_column);
    std::memcpy(p, name.data(), name.size());
    return p + name_column;
  }
  std::size_t shown = 0;
  for (const char c : name) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0) break;
    std::memcpy(p, glyphs_[b].bytes, glyphs_[b].size);
    p += glyphs_[b].size;
    ++shown;
  }
  for (; shown < name_column; ++shown) *p++ = ' ';
  return p;
}

char* LineFormat::group_line(char* p, std::uint16_t number, std::string_view group_name,
                             std::uint16_t security) const {
  p = put_number5(p, number);
  p = put_text(p, ")  ");
  p = name(p, group_name.substr(0, name_column));
  p = put_text(p, "    ");
  p = put_number(p, security);
  *p++ = '\n';
  return p;
}

char* LineFormat::area_line(char* p, const ListedAreas::Area& area) const {
  // The blanks and marks of the line are copied whole, and the fields
  // written over them: "   %5u)  " with the number, the name's column, and
  // "   " with " %5u" for each group and the end of the line.
  constexpr std::string_view blank_line = "        )  "
                                          "                                        "
                                          "                           \n";
  constexpr std::size_t name_at = 11;
  constexpr std::string_view tail = blank_line.substr(name_at + name_column);
  static_assert(tail.size() == 3 + 4 * 6 + 1 && tail.back() == '\n');
  std::memcpy(p, blank_line.data(), blank_line.size());
  put_number5(p + 3, area.number);
  char* end = p + name_at + name_column;
  if (plain(area.name)) {
    std::memcpy(p + name_at, area.name.data(), area.name.size());
  } else {
    end = name(p + name_at, {area.name.data(), area.name.size()});
    std::memcpy(end, tail.data(), tail.size());
  }
  for (std::size_t j = 0; j < area.groups.size(); ++j) put_number5(end + 4 + 6 * j, area.groups[j]);
  return end + tail.size();
}

}  // namespace varlist
