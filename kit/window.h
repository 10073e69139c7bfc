// SPDX-License-Identifier: MIT
// A pop-up window: saves the cells it and its shadow cover when it opens,
// draws a single-line frame with an optional centred title and a drop
// shadow, and puts the saved cells back when it closes.
#pragma once

#include <string>
#include <string_view>

#include "kit/ui.h"

namespace kit {

namespace glyph {
constexpr std::uint8_t top_left = 0xDA, top_right = 0xBF, bottom_left = 0xC0, bottom_right = 0xD9;
constexpr std::uint8_t horizontal = 0xC4, vertical = 0xB3, tee_left = 0xC3, tee_right = 0xB4;
constexpr std::uint8_t light_shade = 0xB0, check_mark = 0xFB;
constexpr std::uint8_t upper_half = 0xDF, lower_half = 0xDC;
}  // namespace glyph

// What a window covers with its drop shadow: one more column and row.
constexpr Rect with_shadow(const Rect& window) {
  return Rect{window.top, window.left, window.height + 1, window.width + 1};
}
// The main window: three rows and columns in from the top and left, and as
// far from the bottom and right that its shadow and the status line fit.
constexpr Rect main_window_rect(int last_row, int last_column) {
  return Rect{3, 3, last_row - 5, last_column - 5};
}
inline Rect main_window_rect(const Ui& ui) { return main_window_rect(ui.last_row(), ui.last_column()); }

// Draws a frame around `rect` (the frame is the rectangle's border).
void draw_frame(Screen& screen, const Rect& rect, std::uint8_t attr);
// Darkens the cells one column right of and one row below `rect`.
void draw_shadow(Ui& ui, const Rect& rect);

class Window {
 public:
  // `rect` includes the frame. Rows or columns of -1 ask for centring.
  Window(Ui& ui, Rect rect, Attributes attrs, std::string_view title = {}, bool shadow = true);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Restores what the window covered; the destructor does it otherwise.
  void close();
  // Redraws the empty framed window (after its contents were overwritten).
  void redraw();

  Ui& ui() { return ui_; }
  Screen& screen() { return ui_.screen(); }
  const Rect& rect() const { return rect_; }
  const Attributes& attrs() const { return attrs_; }

  // Text at (line, col) counted from the frame's top-left corner.
  void text(int line, int col, std::string_view cp437, std::uint8_t attr);
  void put(int line, int col, std::uint8_t ch, std::uint8_t attr);
  void set_attr(int line, int col, std::uint8_t attr);
  void set_hot_attr(int line, int col, std::uint8_t attr);
  // Fills line `line` inside the frame with blanks.
  void clear_line(int line, std::uint8_t attr);
  // Centres text on a line inside the frame (or on a frame line).
  void centre(int line, std::string_view cp437, std::uint8_t attr);

 private:
  Ui& ui_;
  Rect rect_;
  Attributes attrs_;
  std::string title_;
  bool shadow_;
  bool open_ = true;
  std::uint8_t shadow_attr_ = 0x70;
  SavedArea saved_;
};

}  // namespace kit
