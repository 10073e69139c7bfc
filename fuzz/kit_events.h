// SPDX-License-Identifier: MIT
// Turns the rest of a fuzz input into a script of events for the kit's
// test terminal: most bytes pick a key from the target's table, the others
// a left or right click at the position the next two bytes give, or Enter
// or Esc.
#pragma once

#include <span>

#include "fuzz/fuzz_support.h"
#include "kit/testing/scripted_terminal.h"

namespace fuzz {

inline void script_events(Input& in, kit::testing::ScriptedTerminal& term, std::span<const int> keys) {
  while (!in.empty()) {
    const std::uint8_t b = in.byte();
    if (b < 0xC0) {
      term.key(keys[b % keys.size()]);
    } else if (b < 0xE0) {
      const int row = in.byte() % term.rows();
      term.click(row, in.byte() % term.cols());
    } else if (b < 0xF0) {
      const int row = in.byte() % term.rows();
      term.right_click(row, in.byte() % term.cols());
    } else if (b < 0xF8) {
      term.key(kit::key::enter);
    } else {
      term.key(kit::key::esc);
    }
  }
}

// A background that differs cell by cell, so a wrong restore shows.
inline void paint_background(kit::Screen& s) {
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c)
      s.put(r, c, static_cast<std::uint8_t>(r * 7 + c), static_cast<std::uint8_t>((r + c * 3) & 0x7F));
}

// Whether the screen is as it was: every cell, and the cursor, except
// where a hidden cursor is parked. If not, says where it first differs
// (for the crash log).
inline bool restored(const kit::Screen& before, const kit::Screen& after) {
  bool same = true;
  const kit::Cursor& b = before.cursor;
  const kit::Cursor& a = after.cursor;
  if (b.visible != a.visible || (b.visible && (b.row != a.row || b.col != a.col))) {
    std::fprintf(stderr, "cursor was (%d, %d)%s, is (%d, %d)%s\n", b.row, b.col, b.visible ? " shown" : "",
                 a.row, a.col, a.visible ? " shown" : "");
    same = false;
  }
  for (int r = 0; r < before.rows(); ++r)
    for (int c = 0; c < before.cols(); ++c)
      if (!(before.at(r, c) == after.at(r, c))) {
        std::fprintf(stderr, "cell (%d, %d) was %02x/%02x, is %02x/%02x\n", r, c, before.at(r, c).ch,
                     before.at(r, c).attr, after.at(r, c).ch, after.at(r, c).attr);
        return false;
      }
  return same;
}

}  // namespace fuzz
