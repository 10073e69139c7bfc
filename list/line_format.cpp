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

// v right-aligned in five columns, as "%5u" prints it.
inline char* put_number5(char* p, std::uint16_t v) {
  std::memset(p, ' ', 5);
  char* digit = p + 5;
  unsigned left = v;
  while (left >= 100) {
    const unsigned pair = left % 100;
    left /= 100;
    digit -= 2;
    digit[0] = digit_pairs[2 * pair];
    digit[1] = digit_pairs[2 * pair + 1];
  }
  if (left >= 10) {
    digit -= 2;
    digit[0] = digit_pairs[2 * left];
    digit[1] = digit_pairs[2 * left + 1];
  } else {
    *--digit = static_cast<char>('0' + left);
  }
  return p + 5;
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

char* LineFormat::area_line(char* p, std::uint16_t number, std::string_view area_name,
                            const std::array<std::uint16_t, 4>& groups) const {
  p = put_text(p, "   ");
  p = put_number5(p, number);
  p = put_text(p, ")  ");
  p = name(p, area_name.substr(0, name_column));
  p = put_text(p, "   ");
  for (const std::uint16_t g : groups) {
    *p++ = ' ';
    p = put_number5(p, g);
  }
  *p++ = '\n';
  return p;
}

}  // namespace varlist
