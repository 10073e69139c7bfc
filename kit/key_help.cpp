// SPDX-License-Identifier: MIT
#include "kit/key_help.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kit/message_box.h"

namespace kit {

namespace {

constexpr KeyHelpRow rows[] = {
    {KeyHelp::main_screen, "main screen",
     "F10 opens the menu bar (the Alt tap of the PC); Alt+G, Alt+D, Alt+A open a menu directly; "
     "Esc or the right mouse button quits"},
    {KeyHelp::menu_bar, "menu bar",
     "Left, Right, Home, End move; Enter or Down opens; a hot letter opens its entry; Esc closes"},
    {KeyHelp::pull_down, "pull-down",
     "Up, Down, Home, End move; Enter or the hot letter chooses; Left and Right go to the next menu; Esc closes"},
    {KeyHelp::marking_list, "\" File  Groups \"",
     "Up, Down, PgUp, PgDn, Home, End move, and the mouse wheel three lines a notch; "
     "Space, or a left click on the mark column, marks or unmarks a group; "
     "Enter or a left click on the rest of a line ends the list; Esc or the right button leaves"},
    {KeyHelp::plain_list, "\" Disk Selection \" and the F9 list",
     "Up, Down, PgUp, PgDn, Home, End move, and the mouse wheel three lines a notch; "
     "Enter or a left click chooses; Esc or the right button leaves"},
    {KeyHelp::form, "mount and dismount forms",
     "Tab, Down, Enter next field; Shift+Tab, Up previous; "
     "a letter typed into Drive moves on to Device by itself; "
     "Ins, Del, Backspace, Home, End, Left, Right, Ctrl+Left, Ctrl+Right, Ctrl+End edit; "
     "Space, Left, Right, Y, N change a Yes/No field and F9 lists its choices; F2 or Alt+F accepts; "
     "Esc or Alt+E quits and keeps nothing"},
    {KeyHelp::flag_form, "attribute forms",
     "Tab, Down, Enter next field; Shift+Tab, Up previous; "
     "digits type a security level, 0 to 65535; "
     "a flag is X when set and a dash when clear, flag 1 at the left; any other character but a blank sets it too; "
     "the last character typed into a field moves on to the next; "
     "Ins, Del, Backspace, Home, End, Left, Right, Ctrl+Left, Ctrl+Right, Ctrl+End edit; "
     "F2 or Alt+F accepts; Esc or Alt+E quits and keeps nothing"},
    {KeyHelp::box, "message and About boxes",
     "Enter or Esc closes; Up, Down, PgUp, PgDn, Home, End scroll a long one"},
    {KeyHelp::anywhere, "anywhere", "F1 shows the keys of the window in hand; Ctrl+L draws the whole screen again"},
};

const KeyHelpRow& row_of(KeyHelp topic) {
  // The result of the search is dereferenced unchecked, so each KeyHelp value must have its row in
  // the table; add the row together with a new topic.
  return *std::find_if(std::begin(rows), std::end(rows), [&](const KeyHelpRow& r) { return r.topic == topic; });
}

// Each clause on a line of its own, lines too wide broken after a blank
// and indented.
void add_clauses(std::vector<std::string>& lines, std::string_view keys, std::size_t width) {
  while (!keys.empty()) {
    const std::size_t end = keys.find("; ");
    std::string_view clause = keys.substr(0, end);
    keys = end == std::string_view::npos ? std::string_view{} : keys.substr(end + 2);
    std::string indent;
    while (clause.size() + indent.size() > width) {
      // The search starts one place beyond the room, so a word that just fills the line stays on
      // it: with width 20 and no indent, a blank at index 20 leaves 20 characters on the line.
      std::size_t cut = clause.rfind(' ', width - indent.size());
      if (cut == std::string_view::npos || cut == 0) cut = width - indent.size();
      lines.push_back(indent + std::string(clause.substr(0, cut)));
      clause.remove_prefix(std::min(cut + 1, clause.size()));
      indent = "  ";
    }
    lines.push_back(indent + std::string(clause));
  }
}

// The window's name without the quotes round a title: " File  Groups "
// as File  Groups.
std::string unquoted(std::string_view where) {
  std::string out;
  bool open = false;
  for (std::size_t i = 0; i < where.size(); ++i) {
    if (where[i] != '"') {
      out.push_back(where[i]);
      continue;
    }
    // The blank after an opening quote and the one before a closing quote go with their quotes:
    // "\" Disk Selection \" and the F9 list" becomes "Disk Selection and the F9 list".
    if (!open && i + 1 < where.size() && where[i + 1] == ' ') ++i;
    if (open && !out.empty() && out.back() == ' ') out.pop_back();
    open = !open;
  }
  return out;
}

}  // namespace

// The span looks into the static table, so it stays valid for the whole run.
std::span<const KeyHelpRow> key_help_rows() { return rows; }

void show_key_help(Ui& ui, KeyHelp topic, std::span<const std::string_view> first) {
  // Inside the frame and its margins, and narrower than the main window by
  // its frame and shadow, so that the box's shadow falls on the window
  // (and is drawn as every other box's) rather than on the window's own.
  const std::size_t width = static_cast<std::size_t>(std::clamp(ui.screen().cols() - 14, 20, 66));
  const KeyHelpRow& row = row_of(topic);
  std::vector<std::string> lines = {"Keys: " + unquoted(row.where), ""};
  if (!first.empty()) {
    for (const std::string_view line : first) add_clauses(lines, line, width);
    lines.emplace_back();
  }
  add_clauses(lines, row.keys, width);
  if (topic != KeyHelp::anywhere) add_clauses(lines, row_of(KeyHelp::anywhere).keys, width);
  help_box(ui, lines);
}

}  // namespace kit
