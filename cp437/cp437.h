// SPDX-License-Identifier: MIT
// Code page 437, the character set of the BBS files and of the PC screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp437 {

char32_t to_unicode(std::uint8_t byte);
// The byte that shows as `cp` (a blank is 0x20, not NUL), or -1.
int from_unicode(char32_t cp);
void append_utf8(std::string& out, char32_t cp);
// UTF-8 text taken back to the bytes whose glyphs it shows (printable ASCII
// as it is); nullopt when it is not UTF-8 or a character has no byte.
std::optional<std::string> from_utf8(std::string_view text);
// Every byte as its PC glyph, control bytes included.
std::string to_utf8(std::string_view bytes);
// Printable ASCII as it is, every other byte as '?'.
std::string to_ascii(std::string_view bytes);

// A file path made safe for a terminal. For a UTF-8 terminal: printable
// ASCII and well-formed UTF-8 characters (C1 controls excepted) as they
// are, every other byte as its PC glyph; otherwise as to_ascii. No
// control byte is left, so a path cannot move the cursor or retitle a
// window.
std::string path_for_terminal(std::string_view path, bool utf8);

}  // namespace cp437
