// SPDX-License-Identifier: MIT
#include "kit/term/colour_map.h"

namespace kit::term {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// curses' (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};

// The 256-colour palette's entry n as 0xRRGGBB, for n from 16.
std::uint32_t rgb_of_256(int n) {
  if (n >= 232) {
    const auto v = static_cast<std::uint32_t>(8 + 10 * (n - 232));
    return v << 16 | v << 8 | v;
  }
  static constexpr std::uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int i = n - 16;
  return kLevels[i / 36] << 16 | kLevels[(i / 6) % 6] << 8 | kLevels[i % 6];
}

int distance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0}) {
    const int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    d += x * x;
  }
  return d;
}

const std::array<int, 16>& vga_256() {
  static const std::array<int, 16> table = [] {
    std::array<int, 16> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = nearest_256(kVgaPalette[i]);
    return t;
  }();
  return table;
}

}  // namespace

const std::array<std::uint32_t, 16> kVgaPalette{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

int nearest_256(std::uint32_t rgb) {
  int best = 16;
  for (int n = 17; n < 256; ++n)
    if (distance(rgb_of_256(n), rgb) < distance(rgb_of_256(best), rgb)) best = n;
  return best;
}

ColourDepth colour_depth(bool has_colours, int colours, bool terminal_palette) {
  if (!has_colours || colours < 8) return ColourDepth::none;
  if (colours >= 256 && !terminal_palette) return ColourDepth::indexed256;
  return colours >= 16 ? ColourDepth::sixteen : ColourDepth::eight;
}

Look look_for(std::uint8_t attr, ColourDepth depth) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;  // the blink bit is never drawn
  Look look;
  // The terminal's own bright white and light grey are near alike (xterm's
  // #FFFFFF and #E5E5E5), so the push buttons' hot letters would vanish
  // into their face: red on grey there, as the menus' hot letters.
  if ((depth == ColourDepth::eight || depth == ColourDepth::sixteen) && fg == 0x0F && bg == 7) {
    look.fg = kPcToAnsi[4];
    look.bg = kPcToAnsi[7];
    return look;
  }
  switch (depth) {
    case ColourDepth::none:
      // Light backgrounds (menus, status line, selections) show reversed,
      // bright text bold.
      look.reverse = bg == 2 || bg == 3 || bg == 7;
      look.bold = (fg & 0x08) != 0;
      break;
    case ColourDepth::eight:
      look.fg = kPcToAnsi[static_cast<std::size_t>(fg & 7)];
      look.bold = (fg & 0x08) != 0;
      look.bg = kPcToAnsi[static_cast<std::size_t>(bg)];
      break;
    case ColourDepth::sixteen:
      look.fg = kPcToAnsi[static_cast<std::size_t>(fg & 7)] + (fg & 0x08);
      look.bg = kPcToAnsi[static_cast<std::size_t>(bg)];
      break;
    case ColourDepth::indexed256:
      look.fg = vga_256()[static_cast<std::size_t>(fg)];
      look.bg = vga_256()[static_cast<std::size_t>(bg)];
      break;
  }
  return look;
}

}  // namespace kit::term
