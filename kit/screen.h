// SPDX-License-Identifier: MIT
// The virtual screen: rows x columns of cells, each a code page 437
// character and a PC attribute byte, plus the cursor. Everything draws here;
// only a terminal backend turns it into output.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  // A hot letter (of a menu entry or a push button): where the terminal
  // cannot show its colour apart from the text beside it, the backend
  // gives it a second cue.
  bool hot = false;
  bool operator==(const Cell&) const = default;
};

struct Rect {
  int top = 0, left = 0, height = 0, width = 0;
  int bottom() const { return top + height - 1; }
  int right() const { return left + width - 1; }
  bool contains(int r, int c) const { return r >= top && r <= bottom() && c >= left && c <= right(); }
  bool operator==(const Rect&) const = default;
};

struct Cursor {
  int row = 0, col = 0;
  bool visible = false;
  bool operator==(const Cursor&) const = default;
};

class Screen {
 public:
  Screen(int rows = 25, int cols = 80);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int last_row() const { return rows_ - 1; }
  int last_column() const { return cols_ - 1; }
  bool in_bounds(int r, int c) const { return r >= 0 && r < rows_ && c >= 0 && c < cols_; }

  // Out-of-bounds reads give a blank cell; writes are clipped.
  Cell at(int r, int c) const;
  void put(int r, int c, std::uint8_t ch, std::uint8_t attr);
  void set_attr(int r, int c, std::uint8_t attr);
  // The attribute of a hot letter, the cell marked as one.
  void set_hot_attr(int r, int c, std::uint8_t attr);
  // Writes code page 437 bytes from (r, c), clipped at the screen's edge.
  void text(int r, int c, std::string_view cp437, std::uint8_t attr);
  void fill(const Rect& rect, std::uint8_t ch, std::uint8_t attr);

  Cursor cursor;
  // Hiding parks the cursor one row below the last row, as the PC kit did.
  void hide_cursor();
  void show_cursor_at(int r, int c);

  // The row's characters as bytes, for tests.
  std::string row_text(int r) const;

  bool operator==(const Screen&) const = default;

 private:
  int rows_, cols_;
  std::vector<Cell> cells_;
};

// The cells (and cursor) under a rectangle, to put back later.
class SavedArea {
 public:
  SavedArea() = default;
  SavedArea(const Screen& screen, const Rect& rect);
  void restore(Screen& screen) const;
  const Rect& rect() const { return rect_; }

 private:
  Rect rect_;
  std::vector<Cell> cells_;
  Cursor cursor_;
};

// Top-left position for a box: -1 asks for centring by the PC rule, and a
// box that would run past the last row or column moves up or left.
int place_row(int requested, int height, int last_row);
int place_column(int requested, int width, int last_column);

// Readable test failures: the character and attribute of a cell, the rows
// of a screen as text then as attributes.
void PrintTo(const Cell& cell, std::ostream* os);
void PrintTo(const Rect& rect, std::ostream* os);
void PrintTo(const Cursor& cursor, std::ostream* os);
void PrintTo(const Screen& screen, std::ostream* os);

}  // namespace kit
