// SPDX-License-Identifier: MIT
// The terminal backend's glyph map and colour map. Input: cells as
// (character, attribute) pairs and, at the end, colours as RGB triples.
// Invariants: no byte is drawn as a control character; the alternate set
// is asked only for characters it has; colours stay within what each
// depth offers, the blink bit changes nothing, and two PC attributes are
// never drawn alike where the terminal can tell them apart; the entry
// nearest a colour is no farther than any other entry tried.
#include <cstdint>
#include <cstring>

#include "cp437/cp437.h"
#include "fuzz/fuzz_support.h"
#include "kit/term/colour_map.h"
#include "kit/term/glyph_map.h"

namespace {

using kit::term::ColourDepth;
using kit::term::Glyph;
using kit::term::look_for;

constexpr const char* kAlternateLetters = "xqlkmjtuwvnah0-.+,`~fgzy{}";

std::uint32_t rgb_of_entry(int n) {
  if (n >= 232) {
    const auto v = static_cast<std::uint32_t>(8 + 10 * (n - 232));
    return v << 16 | v << 8 | v;
  }
  const std::uint32_t levels[6] = {0, 95, 135, 175, 215, 255};
  const int i = n - 16;
  return levels[i / 36] << 16 | levels[(i / 6) % 6] << 8 | levels[i % 6];
}

long distance(std::uint32_t a, std::uint32_t b) {
  long d = 0;
  for (int shift : {16, 8, 0}) {
    const long x = static_cast<long>((a >> shift) & 0xFF) - static_cast<long>((b >> shift) & 0xFF);
    d += x * x;
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::size_t cells = in.byte();
  for (std::size_t i = 0; i < cells && !in.empty(); ++i) {
    const std::uint8_t ch = in.byte(), attr = in.byte(), other = in.byte();

    const Glyph narrow = kit::term::glyph_for(ch, false);
    switch (narrow.kind) {
      case Glyph::Kind::ascii: FUZZ_CHECK(narrow.code >= 0x20 && narrow.code < 0x7F); break;
      case Glyph::Kind::alternate:
        FUZZ_CHECK(narrow.code != 0 && narrow.code < 0x80 &&
                   std::strchr(kAlternateLetters, static_cast<int>(narrow.code)) != nullptr);
        break;
      case Glyph::Kind::unicode: FUZZ_CHECK(false); break;
    }
    if (ch >= 0x20 && ch < 0x7F) FUZZ_CHECK(narrow == (Glyph{Glyph::Kind::ascii, ch}));
    const Glyph wide = kit::term::glyph_for(ch, true);
    FUZZ_CHECK(wide.kind == Glyph::Kind::unicode && wide.code == cp437::to_unicode(ch));
    FUZZ_CHECK(wide.code >= 0x20 && wide.code != 0x7F && !(wide.code >= 0x80 && wide.code < 0xA0));

    for (ColourDepth d : {ColourDepth::none, ColourDepth::eight, ColourDepth::sixteen, ColourDepth::indexed256}) {
      const kit::term::Look look = look_for(attr, d);
      FUZZ_CHECK(look == look_for(static_cast<std::uint8_t>(attr ^ 0x80), d));
      switch (d) {
        case ColourDepth::none: FUZZ_CHECK(look.fg == -1 && look.bg == -1); break;
        case ColourDepth::eight:
          FUZZ_CHECK(look.fg >= 0 && look.fg < 8 && look.bg >= 0 && look.bg < 8 && !look.reverse);
          break;
        case ColourDepth::sixteen:
          FUZZ_CHECK(look.fg >= 0 && look.fg < 16 && look.bg >= 0 && look.bg < 8 && !look.bold && !look.reverse);
          break;
        case ColourDepth::indexed256:
          FUZZ_CHECK(look.fg >= 16 && look.fg < 256 && look.bg >= 16 && look.bg < 256 && !look.bold && !look.reverse);
          break;
      }
      if (d != ColourDepth::none && ((attr ^ other) & 0x7F) != 0) FUZZ_CHECK(!(look == look_for(other, d)));
    }
  }
  while (!in.empty()) {
    const std::uint32_t rgb = static_cast<std::uint32_t>(in.byte()) << 16 | in.byte() << 8 | in.byte();
    const int n = kit::term::nearest_256(rgb);
    FUZZ_CHECK(n >= 16 && n < 256);
    const int rival = 16 + in.byte() % 240;
    FUZZ_CHECK(distance(rgb_of_entry(n), rgb) <= distance(rgb_of_entry(rival), rgb));
  }
  return 0;
}
