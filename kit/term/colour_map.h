// SPDX-License-Identifier: MIT
// What a PC text attribute byte (high nibble background, low nibble
// foreground) becomes on a terminal: a pair of the terminal's colour
// numbers and the bold and reverse attributes.
#pragma once

#include <array>
#include <cstdint>

namespace kit::term {

enum class ColourDepth {
  none,       // monochrome (NO_COLOR, or a terminal without colours)
  eight,      // bright foregrounds as bold
  sixteen,    // bright foregrounds as colours 8..15
  indexed256, // each PC colour as the 256-colour entry nearest the VGA's
};

// How many colours a terminal reports, what the user asked for, as a
// depth: 256 or more draw the VGA palette unless `terminal_palette` keeps
// the terminal's own 16.
ColourDepth colour_depth(bool has_colours, int colours, bool terminal_palette);

struct Look {
  // Terminal colour numbers; -1 on a monochrome terminal.
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;

  friend bool operator==(const Look&, const Look&) = default;
};

Look look_for(std::uint8_t attr, ColourDepth depth);

// The VGA text palette, PC colour 0..15 as 0xRRGGBB.
extern const std::array<std::uint32_t, 16> kVgaPalette;
// The entry of the 256-colour palette (16..255: the colour cube and the
// grey ramp, which do not follow the user's theme) nearest to `rgb`.
int nearest_256(std::uint32_t rgb);

}  // namespace kit::term
