// SPDX-License-Identifier: MIT
#include "kit/screen.h"

#include <algorithm>

namespace kit {

// Keeps the screen as one row-major vector of cells, with cell (r, c) at r * cols + c, and clips
// each access to it. Drawing goes through put, which drops what lies outside, so callers may pass
// positions that overhang. SavedArea copies a rectangle and the cursor for a later restore, and
// the placing functions work out where a box goes. Sizes below 1 become 1, so the grid is never
// empty.
Screen::Screen(int rows, int cols)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_)) {}

Cell Screen::at(int r, int c) const {
  if (!in_bounds(r, c)) return Cell{};
  return cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)];
}

// Replaces the whole cell, which also clears its hot flag; set_hot_attr therefore has to come
// after the character is written.
void Screen::put(int r, int c, std::uint8_t ch, std::uint8_t attr) {
  if (!in_bounds(r, c)) return;
  cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)] = Cell{ch, attr};
}

void Screen::set_attr(int r, int c, std::uint8_t attr) {
  if (!in_bounds(r, c)) return;
  Cell& cell = cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)];
  cell.attr = attr;
  cell.hot = false;
}

void Screen::set_hot_attr(int r, int c, std::uint8_t attr) {
  if (!in_bounds(r, c)) return;
  Cell& cell = cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)];
  cell.attr = attr;
  cell.hot = true;
}

void Screen::text(int r, int c, std::string_view cp437, std::uint8_t attr) {
  // Nothing wraps: bytes past the right edge are dropped.
  for (std::size_t i = 0; i < cp437.size(); ++i)
    put(r, c + static_cast<int>(i), static_cast<std::uint8_t>(cp437[i]), attr);
}

void Screen::fill(const Rect& rect, std::uint8_t ch, std::uint8_t attr) {
  // An empty rectangle has its bottom above its top, so nothing is drawn.
  for (int r = rect.top; r <= rect.bottom(); ++r)
    for (int c = rect.left; c <= rect.right(); ++c) put(r, c, ch, attr);
}

void Screen::hide_cursor() {
  cursor.visible = false;
  cursor.row = rows_;
  cursor.col = 0;
}

void Screen::show_cursor_at(int r, int c) {
  cursor.visible = true;
  cursor.row = r;
  cursor.col = c;
}

std::string Screen::row_text(int r) const {
  std::string s;
  for (int c = 0; c < cols_; ++c) s.push_back(static_cast<char>(at(r, c).ch));
  return s;
}

SavedArea::SavedArea(const Screen& screen, const Rect& rect) : rect_(rect), cursor_(screen.cursor) {
  cells_.reserve(static_cast<std::size_t>(std::max(rect.height, 0) * std::max(rect.width, 0)));
  // Positions off the screen are stored as blanks, so the count always matches the rectangle and
  // restore's running index stays in step.
  for (int r = rect.top; r <= rect.bottom(); ++r)
    for (int c = rect.left; c <= rect.right(); ++c) cells_.push_back(screen.at(r, c));
}

void SavedArea::restore(Screen& screen) const {
  std::size_t i = 0;
  for (int r = rect_.top; r <= rect_.bottom(); ++r)
    for (int c = rect_.left; c <= rect_.right(); ++c, ++i) {
      const Cell& cell = cells_[i];
      screen.put(r, c, cell.ch, cell.attr);
    }
  screen.cursor = cursor_;
}

// Both halves round down: height 5 with last row 24 gives 12 - 2 = 10. A request for row 22 would
// end at 26 and moves up to 20. A box taller than the screen starts at 0 and overruns the bottom.
int place_row(int requested, int height, int last_row) {
  int top = requested < 0 ? last_row / 2 - height / 2 : requested;
  if (top + height - 1 > last_row) top = last_row - height + 1;
  return std::max(top, 0);
}

int place_column(int requested, int width, int last_column) {
  int left = requested < 0 ? last_column / 2 - width / 2 : requested;
  if (left + width - 1 > last_column) left = last_column - width + 1;
  return std::max(left, 0);
}

}  // namespace kit
