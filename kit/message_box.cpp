// SPDX-License-Identifier: MIT
#include "kit/message_box.h"

#include <algorithm>

#include "kit/hint.h"
#include "kit/key_help.h"
#include "kit/window.h"

namespace kit {

namespace {

// " <Enter arrow> to continue ", and the same with the scrolling arrows.
constexpr std::string_view enter_prompt = " \x11\xC4\xD9 to continue ";
constexpr std::string_view scroll_prompt = " \x18\x19 scroll, \x11\xC4\xD9 to continue ";

constexpr std::string_view box_hint = "Enter=Continue  F1=Help";
constexpr std::string_view scroll_hint = "Up Down PgUp PgDn Home End=Scroll  Enter=Continue  F1=Help";
// The box of the keys themselves: F1 does nothing more there.
constexpr std::string_view help_box_hint = "Enter=Continue";

int length(std::string_view s) { return static_cast<int>(s.size()); }

// The box: a blank row and column of margin inside the frame around the
// lines, the prompt centred on the bottom frame line.
void run_box(Ui& ui, const std::vector<std::string>& lines, int height, bool centred, bool help_key = true) {
  const int count = static_cast<int>(lines.size());
  if (height <= 0) height = count + 4;
  height = std::min(height, ui.screen().rows());
  const int visible = std::max(height - 4, 0);
  const bool scrolls = count > visible;
  const std::string_view prompt = scrolls ? scroll_prompt : enter_prompt;
  int widest = length(prompt);
  for (const std::string& l : lines) widest = std::max(widest, length(l));

  const Attributes& attrs = ui.box_attrs;
  const KeyHint hint(ui, !help_key ? help_box_hint : scrolls ? scroll_hint : box_hint);
  Window window(ui, Rect{-1, -1, height, widest + 4}, attrs);
  ui.screen().hide_cursor();
  window.centre(height - 1, prompt, attrs.bright);

  const int last_top = std::max(count - visible, 0);
  int top = 0;
  for (;;) {
    for (int i = 0; i < visible; ++i) {
      window.clear_line(2 + i, attrs.normal);
      if (top + i >= count) continue;
      const std::string& l = lines[static_cast<std::size_t>(top + i)];
      window.text(2 + i, centred ? (widest + 4 - length(l)) / 2 : 2, l, attrs.normal);
    }
    const Event ev = ui.read_event();
    if (ev.key == key::enter || ev.key == key::esc) return;
    if (ev.key == key::f1 && help_key) {
      show_key_help(ui, KeyHelp::box);
      continue;
    }
    if (!scrolls) {
      ui.reject(ev);
      continue;
    }
    switch (ev.key) {
      case key::up: top = std::max(top - 1, 0); break;
      case key::down: top = std::min(top + 1, last_top); break;
      case key::page_up: top = std::max(top - visible, 0); break;
      case key::page_down: top = std::min(top + visible, last_top); break;
      case key::home: top = 0; break;
      case key::end: top = last_top; break;
      default: ui.reject(ev);
    }
  }
}

// A text too wide for the screen in lines that fit: each broken after its
// last blank or '/' that leaves the line long enough, else at the width.
std::vector<std::string> fitted(std::string_view text, int width) {
  std::vector<std::string> lines;
  const std::size_t room = static_cast<std::size_t>(std::max(width, 10));
  while (text.size() > room) {
    std::size_t cut = text.find_last_of(" /", room - 1);
    cut = cut == std::string_view::npos || cut < room / 2 ? room : cut + 1;
    std::string_view line = text.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(cut);
  }
  lines.emplace_back(text);
  return lines;
}

}  // namespace

void message_box(Ui& ui, std::string_view text) {
  // The frame and a margin on each side, and a column of shadow.
  run_box(ui, fitted(text, ui.screen().cols() - 5), 0, true);
}

void text_box(Ui& ui, const std::vector<std::string>& lines, int height) { run_box(ui, lines, height, false); }

void help_box(Ui& ui, const std::vector<std::string>& lines) { run_box(ui, lines, 0, false, false); }

}  // namespace kit
