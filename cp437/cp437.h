// SPDX-License-Identifier: MIT
// Code page 437, the character set of the BBS files and of the PC screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

char32_t to_unicode(std::uint8_t byte);
void append_utf8(std::string& out, char32_t cp);
// Every byte as its PC glyph, control bytes included.
std::string to_utf8(std::string_view bytes);
// Printable ASCII as it is, every other byte as '?'.
std::string to_ascii(std::string_view bytes);

}  // namespace cp437
