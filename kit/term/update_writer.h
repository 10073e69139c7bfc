// SPDX-License-Identifier: MIT
// The bytes that take a terminal from one virtual screen to the next: only
// the cells that changed, each reached by the shortest of the terminal's
// cursor motions or by writing the few cells in between again, attributes
// sent only when they change, and runs of blanks erased where the terminal
// can. It knows no curses: the caller gives the terminal's sequences and
// what an attribute change costs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kit/screen.h"

namespace kit::term {

// A cursor position; negative where the terminal's cursor is not known
// (never yet placed, or hanging past the right margin).
struct Position {
  int row = -1, col = -1;
  bool known() const { return row >= 0 && col >= 0; }
  bool operator==(const Position&) const = default;
};

// The terminal's motion and erase sequences. A function left empty, or one
// that returns "", is a sequence the terminal lacks; only `address` is
// required.
struct Motions {
  std::function<std::string(int row, int col)> address;
  std::function<std::string(int row)> to_row;
  std::function<std::string(int col)> to_column;
  std::function<std::string(int n)> down, up, left, right;
  std::function<std::string(int n)> erase;  // from the cursor, which stays
  std::string down1, up1, left1, return1;
  std::string clear_eol;  // from the cursor, which stays
};

// The terminal's plain rendition, before any cell's attribute is set.
constexpr int kPlainAttr = -1;

struct Looks {
  // The bytes that change the terminal's rendition from attribute `from`
  // (a PC attribute byte, or kPlainAttr) to `to`.
  std::function<std::string(int from, int to)> change;
  // The bytes that show a code page 437 character, or nothing where it
  // takes more than writing it (the alternate character set).
  std::function<std::optional<std::string>(std::uint8_t ch)> glyph;
  // Whether an erase while in attribute `a` leaves cells that look like
  // blanks in `a`.
  std::function<bool(int a)> erases_as_blank;
};

struct Update {
  std::string bytes;
  Position cursor;  // where the terminal's cursor is after them
  int attr = kPlainAttr;  // the rendition it is left in
};

// The update from `was` (what the terminal shows) to `now`, over their
// first `rows` x `cols` cells (both screens are at least that large),
// starting with the cursor at `cursor` in rendition `attr`. The cursor
// ends at `now.cursor` when that is visible. Nothing where a changed cell
// is one this writer leaves to curses: `corner` (the terminal's
// bottom-right cell, which cannot be written without scrolling on many
// terminals), or a character `glyph` cannot give.
std::optional<Update> plan_update(const Screen& was, const Screen& now, int rows, int cols, Position cursor,
                                  int attr, Position corner, const Motions& motions, const Looks& looks);

}  // namespace kit::term
