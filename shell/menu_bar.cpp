// SPDX-License-Identifier: MIT
#include "shell/menu_bar.h"

namespace shell {
namespace {

using kit::MenuEntry;

constexpr MenuEntry groups_items[] = {
    {"Select Groups", {}, cmd_select_groups, "Select Groups as disk designators"},
    {"", {}, 0, ""},
    {"DOS Shell", {}, cmd_dos_shell, "Perform DOS functions and then return"},
    {"", {}, 0, ""},
    {"Quit", {}, cmd_quit, "Leave varnel"},
};

constexpr MenuEntry disks_items[] = {
    {"Mount A Disk", {}, cmd_mount, "Place a disk online"},
    {"Dismount A Disk", {}, cmd_dismount, "Take a disk offline"},
    {"O\bnline Attributes", {}, cmd_online_attributes, "Change online attributes"},
    {"O\bffline Attributes", {}, cmd_offline_attributes, "Change offline attributes"},
};

constexpr MenuEntry bar[] = {
    {" Groups ", groups_items, 0, "Mark groups as disks, shell, quit"},
    {" Disks ", disks_items, 0, "Mount, dismount and their attributes"},
    {"About", {}, cmd_about, "Version and information"},
};

}  // namespace

std::span<const kit::MenuEntry> menu_bar() { return bar; }

}  // namespace shell
