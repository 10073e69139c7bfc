// SPDX-License-Identifier: MIT
// The menu bar with pull-downs, driven by constant tables of entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/ui.h"

namespace kit {

struct MenuEntry {
  // Empty text: a separator. A byte 0x08 marks the next character as the
  // hot key and is not shown; otherwise the hot key is the first upper-case
  // letter or digit. Hot keys match without regard to case.
  std::string_view text;
  std::span<const MenuEntry> items;  // the pull-down, or empty
  int code = 0;                      // yielded when chosen (no pull-down)
  std::string_view description;      // shown on the description row, or empty
};

// The menus' fixed colours, the same whatever the screen's scheme.
struct MenuColours {
  std::uint8_t normal, hot, highlight, hot_highlight, description;
};
constexpr MenuColours colour_menu{0x71, 0x74, 0x47, 0x4F, 0x47};
constexpr MenuColours mono_menu{0x07, 0x0F, 0x70, 0x70, 0x70};
const MenuColours& menu_colours(const Ui& ui);

// The row of entry descriptions: the last row, which the main screen's status
// line uses; none on a screen of one row, which the bar fills.
int description_row(const Screen& screen);

// The hot key of an entry's text, upper-cased, or 0.
char hot_key(std::string_view text);
// The text as shown (marker removed).
std::string_view shown_text(std::string_view text, std::string& buffer);

// How the menu was opened: an Alt tap only highlights until a pull-down has
// been opened once; Alt plus a hot key opens pull-downs as it lands.
enum class MenuOpening { alt_tap, hot_key };

// Draws the bar on row 0 with `highlighted` (-1: none).
void draw_menu_bar(Ui& ui, std::span<const MenuEntry> bar, int highlighted = -1);

// Works the menu from bar entry `first` until an entry is chosen (its code)
// or the menu is closed (0). With MenuOpening::hot_key the pull-down of
// `first`, if it has one, is open at once. Closes every window it opened,
// redraws the bar with nothing highlighted and blanks the description line
// before returning.
int run_menu(Ui& ui, std::span<const MenuEntry> bar, int first, MenuOpening opening);

// The bar entry under a screen position, or -1.
int bar_entry_at(std::span<const MenuEntry> bar, int row, int col);
// The first column of bar entry `index`.
int bar_column(std::span<const MenuEntry> bar, int index);

}  // namespace kit
