// SPDX-License-Identifier: MIT
#include "kit/term/glyph_map.h"

#include <array>

#include "cp437/cp437.h"

namespace kit::term {
namespace {

// Arms of the box-drawing characters 0xB3..0xDA, as up/down/left/right
// bits. Double lines become single ones on the alternate character set.
constexpr unsigned kUp = 1, kDown = 2, kLeft = 4, kRight = 8;
// Indexed by byte minus 0xB3, so the entries must stay in byte order: 0xC4 is entry 17, kLeft |
// kRight, which line_for_arms turns into 'q'. 0xF has all four arms. An entry left out at the end
// would compile as 0 and be drawn as a crossing.
constexpr std::array<unsigned, 0xDA - 0xB3 + 1> kBoxArms{
    kUp | kDown,           kUp | kDown | kLeft,   kUp | kDown | kLeft,   kUp | kDown | kLeft,   // B3-B6
    kDown | kLeft,         kDown | kLeft,         kUp | kDown | kLeft,   kUp | kDown,           // B7-BA
    kDown | kLeft,         kUp | kLeft,           kUp | kLeft,           kUp | kLeft,           // BB-BE
    kDown | kLeft,         kUp | kRight,          kUp | kLeft | kRight,  kDown | kLeft | kRight,  // BF-C2
    kUp | kDown | kRight,  kLeft | kRight,        0xF,                   kUp | kDown | kRight,  // C3-C6
    kUp | kDown | kRight,  kUp | kRight,          kDown | kRight,        kUp | kLeft | kRight,  // C7-CA
    kDown | kLeft | kRight, kUp | kDown | kRight, kLeft | kRight,        0xF,                   // CB-CE
    kUp | kLeft | kRight,  kUp | kLeft | kRight,  kDown | kLeft | kRight, kDown | kLeft | kRight,  // CF-D2
    kUp | kRight,          kUp | kRight,          kDown | kRight,        kDown | kRight,        // D3-D6
    0xF,                   0xF,                   kUp | kLeft,           kDown | kRight,        // D7-DA
};

// The VT100 letters of the alternate character set.
char32_t line_for_arms(unsigned arms) {
  switch (arms) {
    case kUp | kDown: return 'x';
    case kLeft | kRight: return 'q';
    case kDown | kRight: return 'l';
    case kDown | kLeft: return 'k';
    case kUp | kRight: return 'm';
    case kUp | kLeft: return 'j';
    case kUp | kDown | kRight: return 't';
    case kUp | kDown | kLeft: return 'u';
    case kDown | kLeft | kRight: return 'w';
    case kUp | kLeft | kRight: return 'v';
    // The one value in kBoxArms that gets here is 0xF, the crossing of two lines.
    default: return 'n';
  }
}

// Accented letters and symbols 0x80..0xAF as the ASCII letter they rest on.
constexpr char kHighLookAlike[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>";
// sizeof counts the closing NUL, hence the minus one. The check keeps the index b - 0x80 inside
// the string up to 0xAF.
static_assert(sizeof kHighLookAlike - 1 == 0xB0 - 0x80);

constexpr Glyph alt(char c) { return Glyph{Glyph::Kind::alternate, static_cast<char32_t>(c)}; }
constexpr Glyph ascii(char c) { return Glyph{Glyph::Kind::ascii, static_cast<char32_t>(c)}; }

// The order of the tests decides the result: printable ASCII stands for itself, then come the box
// characters, the single cases, the look-alike letters and last the question mark. Because the
// switch runs before the letters, 0x9C becomes the alternate set's pound sign and not the 'L' at
// its place in kHighLookAlike.
Glyph narrow_glyph(std::uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return ascii(static_cast<char>(b));
  if (b >= 0xB3 && b <= 0xDA) return Glyph{Glyph::Kind::alternate, line_for_arms(kBoxArms[b - 0xB3])};
  switch (b) {
    case 0x00: case 0xFF: return ascii(' ');
    case 0xB0: case 0xB1: return alt('a');  // checkerboard
    case 0xB2: return alt('h');             // board
    // The half blocks have no counterpart here, so they are drawn as the full block.
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return alt('0');  // block
    // The four arrows, up, down, right and left. 0x1B sent as it is would start an escape sequence
    // on the terminal.
    case 0x18: return alt('-');
    case 0x19: return alt('.');
    case 0x1A: return alt('+');
    case 0x1B: return alt(',');
    case 0x10: return ascii('>');
    case 0x11: return ascii('<');
    case 0x1E: return ascii('^');
    case 0x1F: return ascii('v');
    case 0x12: case 0x1D: return ascii('|');
    case 0x04: return alt('`');  // diamond
    case 0x07: case 0x09: case 0xF9: case 0xFA: case 0xFE: return alt('~');  // bullet
    case 0x0F: return ascii('*');
    case 0xF8: return alt('f');  // degree
    case 0xF1: return alt('g');  // plus-minus
    case 0xF2: return alt('z');  // greater or equal
    case 0xF3: return alt('y');  // less or equal
    case 0xE3: return alt('{');  // pi
    case 0x9C: return alt('}');  // pound sterling
    case 0xE1: return ascii('B');
    case 0xE6: return ascii('u');
    case 0xF6: return ascii('/');
    case 0xF7: return ascii('~');
    case 0xF0: return ascii('=');
    case 0xFB: return ascii('v');
    case 0xFD: return ascii('2');
    default: break;
  }
  if (b >= 0x80 && b < 0xB0) return ascii(kHighLookAlike[b - 0x80]);
  // What is left has no likeness: control bytes such as 0x01, 0x7F, and high symbols such as 0xE0.
  return ascii('?');
}

}  // namespace

// Width is not looked at here. State::draw asks again with `unicode` false for a byte whose
// wide_ok entry is false.
Glyph glyph_for(std::uint8_t b, bool unicode) {
  if (unicode) return Glyph{Glyph::Kind::unicode, cp437::to_unicode(b)};
  return narrow_glyph(b);
}

}  // namespace kit::term
