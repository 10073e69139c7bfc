// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "cp437/cp437.h"

namespace cp437 {
namespace {

TEST(Cp437, MapsGlyphsControlBytesAndAsciiFallback) {
  EXPECT_EQ(to_utf8("\xB0\xFB\x11\xC4\xD9"), "\u2591\u221A\u25C4\u2500\u2518");
  EXPECT_EQ(to_utf8(std::string("a\0\x1b", 3)), "a \u2190");
  EXPECT_EQ(to_ascii("Caf\x82\x1b!"), "Caf" "?" "?" "!");
}

TEST(Cp437, FromUnicodeFindsTheByteOfEveryGlyph) {
  for (int b = 1; b < 256; ++b) EXPECT_EQ(from_unicode(to_unicode(static_cast<std::uint8_t>(b))), b) << b;
  EXPECT_EQ(from_unicode(U' '), 0x20);  // NUL shows as a blank too
  EXPECT_EQ(from_unicode(U'\u2302'), 0x7F);
  EXPECT_EQ(from_unicode(U'\u20AC'), -1);  // the euro sign has no place
  EXPECT_EQ(from_unicode(0), -1);
}

TEST(Cp437, FromUtf8TakesGlyphsBackToTheirBytesAndRefusesTheRest) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Games CD", "Games CD"},
      {"Caf\u00e9 \u263A", "Caf\x82 \x01"},
      {"\u2591\u2302", "\xB0\x7F"},
      {"", ""},
      {"\u20AC", std::nullopt},            // no byte shows it
      {"Caf\x82", std::nullopt},           // code page 437 bytes are no UTF-8
      {"\xC3", std::nullopt},              // cut short
      {"\xE2\x82", std::nullopt},
      {"\xC3\x28", std::nullopt},          // no continuation byte
      {std::string("a\x01", 2), std::nullopt},  // a control byte is no glyph
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(from_utf8(text), bytes) << text;
  // Every glyph comes back as its byte.
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(from_utf8(to_utf8(std::string(1, static_cast<char>(b)))), std::string(1, static_cast<char>(b))) << b;
}

}  // namespace
}  // namespace cp437
