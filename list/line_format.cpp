// SPDX-License-Identifier: MIT
#include "list/line_format.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "cp437/cp437.h"

namespace varlist {
namespace {

// v right-aligned in `width` columns, as "%5u" prints it ("%u" with 0).
char* put_number(char* p, std::uint16_t v, std::size_t width) {
  char digits[5];
  std::size_t n = 0;
  unsigned left = v;
  do {
    digits[n++] = static_cast<char>('0' + left % 10);
    left /= 10;
  } while (left != 0);
  for (std::size_t i = n; i < width; ++i) *p++ = ' ';
  while (n > 0) *p++ = digits[--n];
  return p;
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
  std::size_t shown = 0;
  for (const char c : name) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0) break;
    if (b >= 0x20 && b < 0x7F) {
      *p++ = c;
    } else {
      std::memcpy(p, glyphs_[b].bytes, glyphs_[b].size);
      p += glyphs_[b].size;
    }
    ++shown;
  }
  for (; shown < name_column; ++shown) *p++ = ' ';
  return p;
}

char* LineFormat::group_line(char* p, std::uint16_t number, std::string_view group_name,
                             std::uint16_t security) const {
  p = put_number(p, number, 5);
  p = put_text(p, ")  ");
  p = name(p, group_name.substr(0, name_column));
  p = put_text(p, "    ");
  p = put_number(p, security, 0);
  *p++ = '\n';
  return p;
}

char* LineFormat::area_line(char* p, std::uint16_t number, std::string_view area_name,
                            const std::array<std::uint16_t, 4>& groups) const {
  p = put_text(p, "   ");
  p = put_number(p, number, 5);
  p = put_text(p, ")  ");
  p = name(p, area_name.substr(0, name_column));
  p = put_text(p, "   ");
  for (const std::uint16_t g : groups) {
    *p++ = ' ';
    p = put_number(p, g, 5);
  }
  *p++ = '\n';
  return p;
}

}  // namespace varlist
