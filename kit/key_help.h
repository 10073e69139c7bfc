// SPDX-License-Identifier: MIT
// F1: the keys of the window in hand, in a box. The same rows make the
// README's table of keys (a test holds the two together).
#pragma once

#include <span>
#include <string_view>

#include "kit/ui.h"

namespace kit {

enum class KeyHelp { main_screen, menu_bar, pull_down, marking_list, plain_list, form, flag_form, box, anywhere };

struct KeyHelpRow {
  KeyHelp topic;
  std::string_view where;  // as the README's table names the window
  std::string_view keys;   // clauses separated by "; "
};

std::span<const KeyHelpRow> key_help_rows();

// A box titled with the window's name that lists its keys, a clause a line,
// and those that work anywhere; Enter or Esc closes it. `first`: lines said
// before the keys (the way through a program, say).
void show_key_help(Ui& ui, KeyHelp topic, std::span<const std::string_view> first = {});

}  // namespace kit
