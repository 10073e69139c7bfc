// SPDX-License-Identifier: MIT
#include "kit/pick_list.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "kit/hint.h"
#include "kit/key_help.h"
#include "kit/window.h"

namespace kit {

namespace {

constexpr int min_inner_width = 11;
constexpr int wheel_lines = 3;
constexpr int mark_column = 2;  // from the frame; the text follows it, or the mark and a blank  // a notch of the mouse wheel, as in other curses programs

class PickList {
 public:
  PickList(Ui& ui, std::vector<PickItem>& items, const PickListOptions& o)
      : ui_(ui), items_(items), marking_(o.marking), count_(static_cast<int>(items.size())),
        hint_(ui, !o.hint.empty() ? std::string_view(o.hint) : o.marking ? marking_list_hint : plain_list_hint) {
    int longest = 0;
    for (const PickItem& it : items_) longest = std::max(longest, static_cast<int>(it.text.size()));
    if (marking_) longest += 2;
    // The minima count inside the frame, as the margins do, so a title
    // always keeps a piece of frame line on each side.
    inner_ = std::max({longest + 2, static_cast<int>(o.title.size()) + 2, min_inner_width});
    inner_ = std::min(inner_, ui.screen().cols() - 2);
    visible_ = std::clamp(std::min(count_, o.max_visible), 1, std::max(1, ui.screen().rows() - 2));
    current_ = std::clamp(o.first, 0, count_ - 1);
    top_ = std::clamp(current_ - visible_ + 1, 0, count_ - visible_);
    window_.emplace(ui, Rect{o.row, o.col, visible_ + 2, inner_ + 2}, ui.box_attrs, o.title);
    ui.screen().hide_cursor();
    draw();
  }

  int run() {
    for (;;) {
      const Event ev = ui_.read_event();
      switch (ev.key) {
        case key::up: move_to(current_ - 1); break;
        case key::down: move_to(current_ + 1); break;
        case key::page_up: move_to(current_ - std::max(visible_ - 1, 1)); break;
        case key::page_down: move_to(current_ + std::max(visible_ - 1, 1)); break;
        case key::home: move_to(0); break;
        case key::end: move_to(count_ - 1); break;
        case key::wheel_up: move_to(current_ - wheel_lines); break;
        case key::wheel_down: move_to(current_ + wheel_lines); break;
        case key::enter: return current_ + 1;
        case key::esc: return 0;
        case key::f1: show_key_help(ui_, marking_ ? KeyHelp::marking_list : KeyHelp::plain_list); break;
        case key::mouse_left: {
          const int line = line_at(ev.row, ev.col);
          if (line < 0) break;  // outside the lines: nothing happens
          move_to(top_ + line);
          // On the mark column a click marks, as Space does.
          if (marking_ && ev.col == window_->rect().left + mark_column) {
            if (!toggle_mark()) ui_.reject(ev);
            break;
          }
          return current_ + 1;
        }
        case key::space:
          if (!toggle_mark()) ui_.reject(ev);
          break;
        default: ui_.reject(ev); break;
      }
    }
  }

 private:
  static std::size_t idx(int i) { return static_cast<std::size_t>(i); }

  // Switches the highlighted line's mark; false when it has none.
  bool toggle_mark() {
    if (!marking_ || !items_[idx(current_)].mark) return false;
    std::uint16_t& m = *items_[idx(current_)].mark;
    m = m != 0 ? 0 : 1;
    draw_line(current_ - top_);
    return true;
  }

  void move_to(int target) {
    current_ = std::clamp(target, 0, count_ - 1);
    if (current_ < top_) top_ = current_;
    if (current_ >= top_ + visible_) top_ = current_ - visible_ + 1;
    draw();
  }

  // The visible line (from 0) under a screen position, -1 when none.
  int line_at(int row, int col) const {
    const Rect& r = window_->rect();
    if (row <= r.top || row >= r.bottom() || col <= r.left || col >= r.right()) return -1;
    return row - r.top - 1;
  }

  void draw() {
    for (int line = 0; line < visible_; ++line) draw_line(line);
  }

  void draw_line(int line) {
    const int i = top_ + line;
    const PickItem& it = items_[idx(i)];
    const std::uint8_t attr = i == current_ ? ui_.box_attrs.reverse : ui_.box_attrs.normal;
    Window& w = *window_;
    w.clear_line(line + 1, attr);
    int col = mark_column;
    if (marking_) {
      w.put(line + 1, col, it.mark && *it.mark != 0 ? glyph::check_mark : ' ', attr);
      col += 2;
    }
    // Only a screen narrower than an item cuts it; the right margin stays.
    const int room = inner_ - col;
    std::string_view text = it.text;
    if (static_cast<int>(text.size()) > room) text = text.substr(0, idx(std::max(room, 0)));
    w.text(line + 1, col, text, attr);
  }

  Ui& ui_;
  std::vector<PickItem>& items_;
  bool marking_;
  int count_;
  KeyHint hint_;  // made before the window, so the row goes back after it
  int inner_ = 0, visible_ = 0, current_ = 0, top_ = 0;
  std::optional<Window> window_;
};

}  // namespace

int pick_list(Ui& ui, std::vector<PickItem>& items, const PickListOptions& options) {
  if (items.empty()) return 0;
  PickList list(ui, items, options);
  return list.run();
}

}  // namespace kit
