// SPDX-License-Identifier: MIT
// The two lines of the listing: a group's, as "%5u)  %-40s    %u\n", and an
// area's, as "   %5u)  %-40s    %5u %5u %5u %5u\n", with the names in the
// glyphs of a charset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "list/list_groups.h"
#include "list/listed_areas.h"

namespace varlist {

constexpr std::size_t name_column = 40;
// A character of a name as UTF-8 takes at most this many bytes.
constexpr std::size_t longest_glyph = 3;
// The longer of the two lines: an area's, with a name of 40 glyphs.
constexpr std::size_t longest_line = 3 + 5 + 3 + name_column * longest_glyph + 4 + 4 * 6;

class LineFormat {
 public:
  explicit LineFormat(NameCharset charset);

  // Each writes its line at `p`, which has room for longest_line bytes, and
  // returns the end of it. A name ends at its first NUL; it fills a column
  // of 40 characters, whatever the length of their text.
  char* group_line(char* p, std::uint16_t number, std::string_view name, std::uint16_t security) const;
  char* area_line(char* p, const ListedAreas::Area& area) const;

 private:
  char* name(char* p, std::string_view name) const;

  struct Glyph {
    char bytes[longest_glyph];
    std::uint8_t size;
  };
  std::array<Glyph, 256> glyphs_{};
};

}  // namespace varlist
