// SPDX-License-Identifier: MIT
// What a code page 437 byte is drawn as on a terminal: its Unicode glyph
// where the locale can show it, else a line or block of the terminal's
// alternate character set, else an ASCII look-alike. Control bytes never
// reach the terminal as themselves.
#pragma once

#include <cstdint>

namespace kit::term {

struct Glyph {
  enum class Kind { unicode, alternate, ascii };
  Kind kind;
  // unicode: the code point; alternate: the VT100 letter that names the
  // alternate-set character (curses' NCURSES_ACS); ascii: the character.
  char32_t code;

  friend bool operator==(const Glyph&, const Glyph&) = default;
};

// `unicode` says whether the locale takes Unicode (UTF-8); the caller still
// falls back to glyph_for(b, false) for a code point that does not take
// exactly one column.
Glyph glyph_for(std::uint8_t b, bool unicode);

}  // namespace kit::term
