// SPDX-License-Identifier: MIT
// The terminal backend's colour map. Input: a count of attribute pairs,
// the pairs, then colours as RGB triples each with a rival 256-colour
// entry. Invariants: colours stay within what each depth offers, the blink
// bit changes nothing, two PC attributes are never drawn alike where the
// terminal can tell them apart, and the entry nearest a colour is no
// farther than the rival.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "kit/term/colour_map.h"

namespace {

using kit::term::ColourDepth;
using kit::term::look_for;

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
  const std::size_t pairs = in.byte();
  for (std::size_t i = 0; i < pairs && !in.empty(); ++i) {
    const std::uint8_t attr = in.byte(), other = in.byte();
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
