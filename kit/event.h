// SPDX-License-Identifier: MIT
// Input events: keys (named codes above 0xFF, bytes as themselves) and
// mouse button releases. A right-button release arrives as Esc with
// `from_mouse` set, so every screen treats it as Esc.
#pragma once

#include <iosfwd>

namespace kit {

namespace key {
constexpr int backspace = 8;
constexpr int tab = 9;
constexpr int enter = 13;
constexpr int esc = 27;
constexpr int space = 32;

constexpr int up = 0x100;
constexpr int down = 0x101;
constexpr int left = 0x102;
constexpr int right = 0x103;
constexpr int home = 0x104;
constexpr int end = 0x105;
constexpr int page_up = 0x106;
constexpr int page_down = 0x107;
constexpr int insert = 0x108;
constexpr int del = 0x109;
constexpr int shift_tab = 0x10A;
constexpr int ctrl_left = 0x10B;
constexpr int ctrl_right = 0x10C;
constexpr int ctrl_end = 0x10D;
// The menu key: what an Alt tap is on the PC. Terminals cannot report Alt
// alone, so F10 stands in for it.
constexpr int alt_tap = 0x10E;
constexpr int resize = 0x10F;
constexpr int mouse_left = 0x110;   // left button released at (row, col)
constexpr int wheel_up = 0x111;     // the mouse wheel turned one notch
constexpr int wheel_down = 0x112;
constexpr int f1 = 0x120;           // f1 + n - 1 for Fn
constexpr int f2 = f1 + 1;
constexpr int f9 = f1 + 8;
constexpr int f10 = f1 + 9;
constexpr int alt_base = 0x200;     // alt_base + lower-case letter or digit

constexpr int alt(char c) {
  return alt_base + ((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
}
constexpr bool is_alt(int k) { return k >= alt_base && k < alt_base + 0x80; }
constexpr char alt_char(int k) { return static_cast<char>(k - alt_base); }
}  // namespace key

struct Event {
  int key = 0;
  int row = -1, col = -1;   // for mouse events
  bool from_mouse = false;

  static Event of_key(int k) { return Event{k, -1, -1, false}; }
  static Event left_click(int r, int c) { return Event{key::mouse_left, r, c, true}; }
  static Event right_click(int r = 0, int c = 0) { return Event{key::esc, r, c, true}; }
  // One notch of the wheel: up (towards the top of a list) when negative.
  static Event wheel(int direction, int r, int c) {
    return Event{direction < 0 ? key::wheel_up : key::wheel_down, r, c, true};
  }
};

// The key by its name ("F2", "Alt+E", "'x'"), and where a mouse event was.
void PrintTo(const Event& event, std::ostream* os);

}  // namespace kit
