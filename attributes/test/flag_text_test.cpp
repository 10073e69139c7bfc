// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "attributes/attributes.h"

namespace attributes {
namespace {

// Checks flag_text and flag_byte against each other and against fixed texts, where position i
// stands for bit i. In 0x5A bits 1, 3, 4 and 6 are set, hence "-X-XX-X-".
TEST(FlagText, ShowsBitZeroLeftmostAsXAndClearBitsAsDashes) {
  struct Case { std::uint8_t byte; std::string text; };
  for (const Case& c : {Case{0x00, "--------"}, Case{0x01, "X-------"}, Case{0x05, "X-X-----"},
                        Case{0x80, "-------X"}, Case{0xFF, "XXXXXXXX"}, Case{0x5A, "-X-XX-X-"}}) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(flag_text(c.byte), c.text);
    EXPECT_EQ(flag_byte(c.text), c.byte);
  }
}

TEST(FlagText, EveryByteComesBackFromItsText) {
  // The counter is wider than a byte, since a std::uint8_t would wrap to 0 and never reach 256.
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    ASSERT_EQ(flag_byte(flag_text(byte)), byte) << flag_text(byte);
  }
}

TEST(FlagByte, AnyCharacterButDashOrBlankSetsItsBit) {
  struct Case { std::string text; std::uint8_t byte; };
  // Even '0' and '.' set their bits, so "1Y*xX#.0" is 0xFF.
  for (const Case& c : {Case{"1-------", 0x01}, Case{"-Y------", 0x02}, Case{"--*-----", 0x04},
                        Case{"-------x", 0x80}, Case{"x-------", 0x01}, Case{"1Y*xX#.0", 0xFF},
                        Case{"- - - - ", 0x00}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(flag_byte(c.text), c.byte);
  }
}

TEST(FlagByte, BlanksAndPositionsPastTheEndAreClear) {
  struct Case { std::string text; std::uint8_t byte; };
  // In the last case the X at position 14 is ignored, and position 7 alone gives 0x80.
  for (const Case& c : {Case{"        ", 0x00}, Case{"", 0x00}, Case{"XXX     ", 0x07},
                        Case{"XXX", 0x07}, Case{"X-X", 0x05}, Case{"XXXXXXX", 0x7F},
                        Case{"-------X      X", 0x80}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(flag_byte(c.text), c.byte);
  }
}

}  // namespace
}  // namespace attributes
