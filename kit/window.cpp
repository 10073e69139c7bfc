// SPDX-License-Identifier: MIT
#include "kit/window.h"

namespace kit {

// Draws framed windows with drop shadows straight into the shared virtual screen and undoes them
// on closing. Opening fixes the position, saves the covered cells, picks the shadow's attribute
// and only then draws, since the two middle steps need the cells as they were. The drawing methods
// add the window's top-left corner to their line and column and pass the result on to the screen.
void draw_frame(Screen& s, const Rect& r, std::uint8_t attr) {
  for (int c = r.left + 1; c < r.right(); ++c) {
    s.put(r.top, c, glyph::horizontal, attr);
    s.put(r.bottom(), c, glyph::horizontal, attr);
  }
  for (int row = r.top + 1; row < r.bottom(); ++row) {
    s.put(row, r.left, glyph::vertical, attr);
    s.put(row, r.right(), glyph::vertical, attr);
  }
  s.put(r.top, r.left, glyph::top_left, attr);
  s.put(r.top, r.right(), glyph::top_right, attr);
  s.put(r.bottom(), r.left, glyph::bottom_left, attr);
  s.put(r.bottom(), r.right(), glyph::bottom_right, attr);
}

namespace {
std::uint8_t shadow_attr_under(Ui& ui, const Rect& r) {
  return ui.shadow_attr(ui.screen().at(r.bottom() + 1, r.right() + 1).attr);
}

void shade(Screen& s, const Rect& r, std::uint8_t attr) {
  // Only attributes change, so the characters under the shadow stay readable. Rect{5, 10, 6, 20}
  // shades column 30 in rows 6 to 11, then row 11 in columns 11 to 29.
  for (int row = r.top + 1; row <= r.bottom() + 1; ++row) s.set_attr(row, r.right() + 1, attr);
  for (int c = r.left + 1; c <= r.right(); ++c) s.set_attr(r.bottom() + 1, c, attr);
}
}  // namespace

// Picks the attribute afresh on each call, so on a colour display a second call for the same
// rectangle reads its own shadow and flips it.
void draw_shadow(Ui& ui, const Rect& r) { shade(ui.screen(), r, shadow_attr_under(ui, r)); }

Window::Window(Ui& ui, Rect rect, Attributes attrs, std::string_view title, bool shadow)
    : ui_(ui), attrs_(attrs), title_(title), shadow_(shadow) {
  rect.top = place_row(rect.top, rect.height, ui.last_row());
  rect.left = place_column(rect.left, rect.width, ui.last_column());
  rect_ = rect;
  saved_ = SavedArea(ui.screen(), with_shadow(rect));
  // Chosen once from what lay there before: on a redraw the cell under the
  // shadow is already shadowed and would flip the choice.
  shadow_attr_ = shadow_attr_under(ui, rect_);
  redraw();
}

Window::~Window() { close(); }

void Window::close() {
  // The destructor closes too; restoring a second time would wipe out what was drawn there since.
  if (!open_) return;
  open_ = false;
  saved_.restore(ui_.screen());
}

void Window::redraw() {
  Screen& s = ui_.screen();
  s.fill(rect_, ' ', attrs_.normal);
  draw_frame(s, rect_, attrs_.frame);
  // Drawn after the frame, because the title replaces part of its top line.
  if (!title_.empty()) centre(0, title_, attrs_.frame);
  if (shadow_) shade(s, rect_, shadow_attr_);
}

void Window::text(int line, int col, std::string_view cp437, std::uint8_t attr) {
  ui_.screen().text(rect_.top + line, rect_.left + col, cp437, attr);
}

void Window::put(int line, int col, std::uint8_t ch, std::uint8_t attr) {
  ui_.screen().put(rect_.top + line, rect_.left + col, ch, attr);
}

void Window::set_attr(int line, int col, std::uint8_t attr) {
  ui_.screen().set_attr(rect_.top + line, rect_.left + col, attr);
}

void Window::set_hot_attr(int line, int col, std::uint8_t attr) {
  ui_.screen().set_hot_attr(rect_.top + line, rect_.left + col, attr);
}

void Window::clear_line(int line, std::uint8_t attr) {
  // Columns 0 and width - 1 hold the frame and are left alone.
  for (int c = 1; c < rect_.width - 1; ++c) put(line, c, ' ', attr);
}

void Window::centre(int line, std::string_view cp437, std::uint8_t attr) {
  // Width 20 and 11 characters give (20 - 11) / 2 = 4; the odd blank falls on the right. The cast
  // keeps the subtraction signed.
  int col = (rect_.width - static_cast<int>(cp437.size())) / 2;
  text(line, col, cp437, attr);
}

}  // namespace kit
