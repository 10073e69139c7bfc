// SPDX-License-Identifier: MIT
// The codes that menu entries yield, and the menu bar's tables.
#pragma once

#include <span>

#include "kit/menu.h"

namespace shell {

constexpr int cmd_select_groups = 10;
constexpr int cmd_dos_shell = 13;
constexpr int cmd_quit = 27;
constexpr int cmd_mount = 100;
constexpr int cmd_dismount = 110;
constexpr int cmd_online_attributes = 120;
constexpr int cmd_offline_attributes = 130;
constexpr int cmd_about = 999;

std::span<const kit::MenuEntry> menu_bar();

}  // namespace shell
