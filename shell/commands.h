// SPDX-License-Identifier: MIT
// The codes that menu entries yield, and the menu bar's tables.
#pragma once

#include <span>

#include "catalogue/selection.h"
#include "kit/menu.h"

namespace shell {

constexpr int cmd_select_groups = 10;
constexpr int cmd_dos_shell = 13;
constexpr int cmd_quit = 27;
using catalogue::cmd_dismount;
using catalogue::cmd_mount;
using catalogue::cmd_offline_attributes;
using catalogue::cmd_online_attributes;
constexpr int cmd_about = 999;

std::span<const kit::MenuEntry> menu_bar();

}  // namespace shell
