// SPDX-License-Identifier: MIT
// The terminal backend's colour map. Input: a count of attribute pairs,
// the pairs, then colours as RGB triples.
//
// Attributes: colours stay within what each depth offers, the blink bit
// changes nothing, and two PC attributes are never drawn alike where the
// terminal can tell them apart.
//
// The entry of the 256-colour palette nearest a colour is checked against
// what is known of that palette, not against a second copy of the search:
// a table of colours and the entries they must give (the xterm palette's
// own colours, the VGA colours, points between levels); a colour built
// exactly from the cube's levels or the grey ramp's values gives that
// entry; and every answer is where geometry puts the nearest point. In the
// cube the nearest entry takes, channel by channel, the level nearest that
// channel; on the grey ramp the value nearest the mean of the channels;
// and a grey input always gets a grey.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "kit/term/colour_map.h"

namespace {

using kit::term::ColourDepth;
using kit::term::look_for;
using kit::term::nearest_256;

// The 256-colour palette as xterm documents it: entries 16..231 are the
// cube 16 + 36 r + 6 g + b over these levels, 232..255 the greys 8, 18,
// ..., 238.
constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int kCube = 16, kRamp = 232;
int ramp_value(int k) { return 8 + 10 * k; }

struct Known {
  std::uint32_t rgb;
  int entry;
};
constexpr Known kKnown[] = {
    // The cube's corners and a few inside, exactly.
    {0x000000, 16}, {0xFFFFFF, 231}, {0xFF0000, 196}, {0x00FF00, 46}, {0x0000FF, 21},
    {0x5F8700, 64}, {0xAF5F00, 130}, {0xD7AFFF, 183},
    // The grey ramp's ends and middle, exactly.
    {0x080808, 232}, {0xEEEEEE, 255}, {0x767676, 243},
    // The PC's sixteen VGA colours.
    {0x0000AA, 19}, {0x00AA00, 34}, {0x00AAAA, 37}, {0xAA0000, 124}, {0xAA00AA, 127}, {0xAA5500, 130},
    {0xAAAAAA, 248}, {0x555555, 240}, {0x5555FF, 63}, {0x55FF55, 83}, {0x55FFFF, 87}, {0xFF5555, 203},
    {0xFF55FF, 207}, {0xFFFF55, 227},
    // Off the levels: each channel to its nearest level (30 is nearer 0
    // than 95; 120 nearer 135; 200 nearer 215).
    {0x1E78C8, 16 + 36 * 0 + 6 * 2 + 4},
    // Near greys go to the ramp, which is finer than the cube's diagonal.
    {0x303030, 236}, {0x313233, 236}, {0xC0C0C0, 250},
    // Darker than the first ramp grey: the cube's black is nearer.
    {0x030303, 16},
};

int channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// Whether `level` is a level of the cube nearest to `value` (ties allowed).
bool nearest_level(int value, int level) {
  for (int l : kLevels)
    if (std::abs(value - l) < std::abs(value - level)) return false;
  return true;
}

void check_nearest(std::uint32_t rgb) {
  const int n = nearest_256(rgb);
  FUZZ_CHECK(n >= kCube && n < 256);
  const int r = channel(rgb, 16), g = channel(rgb, 8), b = channel(rgb, 0);
  if (n < kRamp) {
    const int i = n - kCube;
    FUZZ_CHECK(nearest_level(r, kLevels[i / 36]));
    FUZZ_CHECK(nearest_level(g, kLevels[(i / 6) % 6]));
    FUZZ_CHECK(nearest_level(b, kLevels[i % 6]));
  } else {
    // |3 x - sum| compares distances to the mean in whole numbers.
    const int sum = r + g + b, mine = std::abs(3 * ramp_value(n - kRamp) - sum);
    for (int k = 0; k < 24; ++k) FUZZ_CHECK(mine <= std::abs(3 * ramp_value(k) - sum));
  }
  if (r == g && g == b) {
    // On the diagonal of the cube or on the ramp, and no grey of either
    // nearer.
    const int i = n - kCube;
    const bool diagonal = n < kRamp && i / 36 == i % 6 && (i / 6) % 6 == i % 6;
    FUZZ_CHECK(diagonal || n >= kRamp);
    const int value = n >= kRamp ? ramp_value(n - kRamp) : kLevels[i % 6];
    for (int l : kLevels) FUZZ_CHECK(std::abs(r - value) <= std::abs(r - l));
    for (int k = 0; k < 24; ++k) FUZZ_CHECK(std::abs(r - value) <= std::abs(r - ramp_value(k)));
  }
}

void check_known_once() {
  static const bool checked = [] {
    for (const Known& k : kKnown) FUZZ_CHECK(nearest_256(k.rgb) == k.entry);
    return true;
  }();
  (void)checked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_known_once();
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
      // Distinct attributes look distinct, but for bright white on light
      // grey, drawn red on grey (0x74's look) where the terminal's own
      // whites blur.
      const auto pair = [](std::uint8_t a, std::uint8_t b) { return (a & 0x7F) == 0x7F && (b & 0x7F) == 0x74; };
      const bool blurred = (d == ColourDepth::eight || d == ColourDepth::sixteen) && (pair(attr, other) || pair(other, attr));
      if (d != ColourDepth::none && ((attr ^ other) & 0x7F) != 0 && !blurred) FUZZ_CHECK(!(look == look_for(other, d)));
    }
  }
  while (!in.empty()) {
    const std::uint8_t kind = in.byte();
    const std::uint8_t x = in.byte(), y = in.byte(), z = in.byte();
    if (kind % 3 == 0) {
      // Exactly a cube colour: that entry.
      const int r = x % 6, g = y % 6, b = z % 6;
      const auto rgb = static_cast<std::uint32_t>(kLevels[r] << 16 | kLevels[g] << 8 | kLevels[b]);
      FUZZ_CHECK(nearest_256(rgb) == kCube + 36 * r + 6 * g + b);
    } else if (kind % 3 == 1) {
      // Exactly a ramp grey: that entry (no cube grey has its value).
      const int k = x % 24;
      const auto v = static_cast<std::uint32_t>(ramp_value(k));
      FUZZ_CHECK(nearest_256(v << 16 | v << 8 | v) == kRamp + k);
    } else {
      check_nearest(static_cast<std::uint32_t>(x) << 16 | y << 8 | z);
    }
    check_nearest(static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(x) << 8 | x);
  }
  return 0;
}
