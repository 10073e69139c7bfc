// SPDX-License-Identifier: MIT
// The glyph map and the colour map of the terminal backend.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "kit/term/colour_map.h"
#include "kit/term/glyph_map.h"

namespace kit::term {

// The two printers stand outside the unnamed namespace because googletest finds them by
// argument-dependent lookup, which does not search an unnamed namespace inside kit::term.
void PrintTo(const Glyph& g, std::ostream* os) {
  // Indexed by the value of Glyph::Kind, so the names must keep the order of the enumerators, and
  // a new kind needs its name here.
  const char* kinds[] = {"unicode", "alternate", "ascii"};
  *os << kinds[static_cast<int>(g.kind)] << " U+" << std::hex << static_cast<std::uint32_t>(g.code);
}
void PrintTo(const Look& l, std::ostream* os) {
  *os << "{fg " << l.fg << ", bg " << l.bg << (l.bold ? ", bold" : "") << (l.reverse ? ", reverse" : "") << "}";
}

namespace {

constexpr Glyph uni(char32_t c) { return {Glyph::Kind::unicode, c}; }
// The character selects a glyph of the VT100 line-drawing set and is not shown itself: 'q' is a
// horizontal line, 'x' a vertical one.
constexpr Glyph acs(char c) { return {Glyph::Kind::alternate, static_cast<char32_t>(c)}; }
constexpr Glyph ascii(char c) { return {Glyph::Kind::ascii, static_cast<char32_t>(c)}; }

TEST(GlyphMap, UnicodeLocalesShowThePcGlyph) {
  // Bytes 0x01 to 0x1F and 0x7F have pictures on the PC and are expected as those, not as
  // controls. 0x00 is a plain space, but 0xFF is the no-break space.
  struct {
    std::uint8_t byte;
    Glyph glyph;
  } const cases[] = {
      {0x00, uni(U' ')},    {0x01, uni(U'☺')}, {0x07, uni(U'•')}, {0x11, uni(U'◄')}, {0x18, uni(U'↑')},
      {0x19, uni(U'↓')},    {0x1B, uni(U'←')}, {'A', uni(U'A')},  {0x7F, uni(U'⌂')}, {0x82, uni(U'é')},
      {0xB0, uni(U'░')},    {0xB3, uni(U'│')}, {0xBA, uni(U'║')}, {0xC4, uni(U'─')}, {0xC9, uni(U'╔')},
      {0xCD, uni(U'═')},    {0xD9, uni(U'┘')}, {0xDB, uni(U'█')}, {0xFB, uni(U'√')}, {0xFF, uni(U'\u00A0')},
  };
  // The byte is converted to int because a uint8_t would be streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(glyph_for(c.byte, true), c.glyph) << "byte " << int(c.byte);
}

TEST(GlyphMap, OtherLocalesUseTheAlternateSetAndAsciiLookAlikes) {
  // Several PC glyphs share one substitute. Double lines fall back to single ones, so 0xC9 and
  // 0xDA are both 'l', and accented letters lose the accent, so 0x82 becomes 'e'. What has no
  // look-alike, such as 0x01 or 0xE0, becomes '?', which still fills its cell.
  struct {
    std::uint8_t byte;
    Glyph glyph;
  } const cases[] = {
      {'A', ascii('A')},   {' ', ascii(' ')},   {0x00, ascii(' ')},  {0xFF, ascii(' ')},  {0x01, ascii('?')},
      {0x7F, ascii('?')},  {0x0A, ascii('?')},  {0x1B, acs(',')},    {0x18, acs('-')},    {0x19, acs('.')},
      {0x1A, acs('+')},    {0x11, ascii('<')},  {0x10, ascii('>')},  {0x07, acs('~')},    {0xFE, acs('~')},
      {0xB0, acs('a')},    {0xB1, acs('a')},    {0xB2, acs('h')},    {0xDB, acs('0')},    {0xDF, acs('0')},
      {0xB3, acs('x')},    {0xBA, acs('x')},    {0xC4, acs('q')},    {0xCD, acs('q')},    {0xDA, acs('l')},
      {0xC9, acs('l')},    {0xBF, acs('k')},    {0xBB, acs('k')},    {0xC0, acs('m')},    {0xC8, acs('m')},
      {0xD9, acs('j')},    {0xBC, acs('j')},    {0xC3, acs('t')},    {0xCC, acs('t')},    {0xB4, acs('u')},
      {0xB9, acs('u')},    {0xC2, acs('w')},    {0xCB, acs('w')},    {0xC1, acs('v')},    {0xCA, acs('v')},
      {0xC5, acs('n')},    {0xCE, acs('n')},    {0xD8, acs('n')},    {0xF8, acs('f')},    {0xF1, acs('g')},
      {0xF2, acs('z')},    {0xF3, acs('y')},    {0xE3, acs('{')},    {0x9C, acs('}')},    {0x04, acs('`')},
      {0x82, ascii('e')},  {0x80, ascii('C')},  {0x8E, ascii('A')},  {0xA5, ascii('N')},  {0xAE, ascii('<')},
      {0xFB, ascii('v')},  {0xE1, ascii('B')},  {0xF6, ascii('/')},  {0xE0, ascii('?')},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph_for(c.byte, false), c.glyph) << "byte 0x" << std::hex << int(c.byte);
}

TEST(GlyphMap, NoByteBecomesAControlCharacter) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    const Glyph g = glyph_for(static_cast<std::uint8_t>(b), false);
    // Only this kind is checked for the printable ASCII range; the code of an alternate glyph
    // names a line-drawing character instead.
    if (g.kind == Glyph::Kind::ascii) {
      EXPECT_TRUE(g.code >= 0x20 && g.code < 0x7F) << b;
    }
    const Glyph u = glyph_for(static_cast<std::uint8_t>(b), true);
    EXPECT_TRUE(u.code >= 0x20 && u.code != 0x7F) << b;
  }
}

// ------------------------------------------------------------ colours

TEST(ColourMap, TheDepthFollowsTheTerminalAndTheUsersChoice) {
  // A terminal without colours gives none whatever count it reports, and a count of 0 does the
  // same. Counts between two depths go down, so 88 is used as sixteen. Asking for the terminal's
  // own palette turns 256 into sixteen but leaves eight alone.
  struct {
    bool has_colours;
    int colours;
    bool terminal_palette;
    ColourDepth depth;
  } const cases[] = {
      {false, 256, false, ColourDepth::none},  {true, 0, false, ColourDepth::none},
      {true, 8, false, ColourDepth::eight},    {true, 8, true, ColourDepth::eight},
      {true, 16, false, ColourDepth::sixteen}, {true, 88, false, ColourDepth::sixteen},
      {true, 256, false, ColourDepth::indexed256}, {true, 256, true, ColourDepth::sixteen},
      {true, 16777216, false, ColourDepth::indexed256},
  };
  for (const auto& c : cases)
    EXPECT_EQ(colour_depth(c.has_colours, c.colours, c.terminal_palette), c.depth)
        << c.has_colours << " " << c.colours << " " << c.terminal_palette;
}

TEST(ColourMap, TheVgaColoursAreTheNearestEntriesOfThe256) {
  // Measured by hand on the cube (0, 95, 135, 175, 215, 255) and the grey
  // ramp (8, 18, ..., 238): light and dark grey are nearer the ramp.
  const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  // No result is below 16, even for black (16) and white (231), because terminals let users
  // redefine the first sixteen entries. Cube entries are 16 + 36r + 6g + b with levels 0 to 5, so
  // 130 is r 3, g 1, b 0, the colour (175, 95, 0).
  for (int n = 0; n < 16; ++n) EXPECT_EQ(nearest_256(kVgaPalette[static_cast<std::size_t>(n)]), expected[n]) << n;
  // Grey 128 is exactly on the ramp: 8 + 10 * 12, so entry 232 + 12 = 244. The nearest cube grey,
  // 135, is farther off.
  EXPECT_EQ(nearest_256(0x808080), 244);
  // An exact cube colour: 16 + 36 * 5 = 196.
  EXPECT_EQ(nearest_256(0xFF0000), 196);
}

TEST(ColourMap, AttributeBytesAsColoursAndAttributes) {
  struct {
    std::uint8_t attr;
    ColourDepth depth;
    Look look;
  } const cases[] = {
      // Eight colours: bright foregrounds bold.
      {0x17, ColourDepth::eight, {7, 4, false, false}},
      {0x1F, ColourDepth::eight, {7, 4, true, false}},
      {0x70, ColourDepth::eight, {0, 7, false, false}},
      {0x34, ColourDepth::eight, {1, 6, false, false}},
      {0x4F, ColourDepth::eight, {7, 1, true, false}},
      {0x6E, ColourDepth::eight, {3, 3, true, false}},
      {0x97, ColourDepth::eight, {7, 4, false, false}},  // blink is never drawn
      // Bright white on light grey (the buttons' hot letters) is red on
      // grey with the terminal's own colours, where the two whites blur;
      // the blink bit changes nothing, other bright letters stay.
      {0x7F, ColourDepth::eight, {1, 7, false, false}},
      {0xFF, ColourDepth::eight, {1, 7, false, false}},
      {0x7E, ColourDepth::eight, {3, 7, true, false}},
      {0x7F, ColourDepth::sixteen, {1, 7, false, false}},
      {0x7E, ColourDepth::sixteen, {11, 7, false, false}},
      {0x3F, ColourDepth::sixteen, {15, 6, false, false}},
      // Sixteen: bright foregrounds as colours 8..15.
      {0x1F, ColourDepth::sixteen, {15, 4, false, false}},
      {0x71, ColourDepth::sixteen, {4, 7, false, false}},
      {0x74, ColourDepth::sixteen, {1, 7, false, false}},
      {0x08, ColourDepth::sixteen, {8, 0, false, false}},
      {0xF9, ColourDepth::sixteen, {12, 7, false, false}},
      // 256: the VGA palette.
      {0x17, ColourDepth::indexed256, {248, 19, false, false}},
      {0x1F, ColourDepth::indexed256, {231, 19, false, false}},
      {0x7F, ColourDepth::indexed256, {231, 248, false, false}},
      {0x47, ColourDepth::indexed256, {248, 124, false, false}},
      {0x6E, ColourDepth::indexed256, {227, 130, false, false}},
      {0x07, ColourDepth::indexed256, {248, 16, false, false}},
      {0xC8, ColourDepth::indexed256, {240, 124, false, false}},
      // Monochrome: light backgrounds reversed, bright text bold.
      {0x07, ColourDepth::none, {-1, -1, false, false}},
      {0x17, ColourDepth::none, {-1, -1, false, false}},
      {0x1F, ColourDepth::none, {-1, -1, true, false}},
      {0x70, ColourDepth::none, {-1, -1, false, true}},
      {0x2F, ColourDepth::none, {-1, -1, true, true}},
      {0x34, ColourDepth::none, {-1, -1, false, true}},
      {0x47, ColourDepth::none, {-1, -1, false, false}},
      {0xF0, ColourDepth::none, {-1, -1, false, true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(look_for(c.attr, c.depth), c.look) << "attr 0x" << std::hex << int(c.attr) << " depth "
                                                 << static_cast<int>(c.depth);
}

}  // namespace
}  // namespace kit::term
