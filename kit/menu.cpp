// SPDX-License-Identifier: MIT
#include "kit/menu.h"

#include <algorithm>

#include "kit/window.h"

namespace kit {

namespace {

// Runs a menu bar with pull-downs and gives back the code of the entry chosen. run_menu hands the
// work to MenuRun, whose run handles the bar and calls pull_down for an open menu; that returns a
// choice, a close or a move to another bar entry, and run carries on from there. Entry texts may
// hold a marker byte in front of their hot key, so drawing, widths and mouse hits all go through
// helpers that leave the marker out.
constexpr char marker = 0x08;
constexpr int bar_gap = 3;  // blank columns between two bar entries

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool letter_or_digit(int k) {
  return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9');
}

// Position of the hot key in the shown text, or -1.
int hot_index(std::string_view text) {
  const std::size_t m = text.find(marker);
  if (m != std::string_view::npos) {
    // Nothing before the first marker is a marker, so its position in the
    // shown text is the same.
    if (m + 1 < text.size() && text[m + 1] != marker) return static_cast<int>(m);
    // A marker at the end or in front of another marker means no hot key at all; the search for a
    // capital below is not tried.
    return -1;
  }
  // Without a marker the first capital or digit is the hot key: " File" gives 1.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (upper_or_digit(text[i])) return static_cast<int>(i);
  return -1;
}

int shown_length(std::string_view text) {
  return static_cast<int>(text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), marker)));
}

bool is_separator(const MenuEntry& e) { return e.text.empty(); }

// The entry whose hot key is `k` (a letter or digit), or -1.
int entry_with_hot_key(std::span<const MenuEntry> entries, int k) {
  // hot_key gives 0 for a text without one, so other keys are turned away before the cast, where
  // one could narrow to 0 and match.
  if (!letter_or_digit(k)) return -1;
  const char wanted = upper(static_cast<char>(k));
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!is_separator(entries[i]) && hot_key(entries[i].text) == wanted) return static_cast<int>(i);
  return -1;
}

// The text at (row, col), its hot key in `hot`.
void draw_entry(Screen& s, int row, int col, std::string_view text, std::uint8_t attr, std::uint8_t hot) {
  std::string buffer;
  const std::string_view shown = shown_text(text, buffer);
  s.text(row, col, shown, attr);
  const int h = hot_index(text);
  if (h >= 0) s.set_hot_attr(row, col + h, hot);
}

// Each cell of the row gets the description attribute even when the text is empty; KeyHint in
// kit/hint.cpp takes the row on that condition.
void describe(Ui& ui, std::string_view description) {
  const std::uint8_t attr = menu_colours(ui).description;
  Screen& s = ui.screen();
  const int row = description_row(s);
  if (row < 0) return;
  for (int c = 0; c < s.cols(); ++c) s.put(row, c, ' ', attr);
  s.text(row, 1, description, attr);
}

// What ended the work in a pull-down.
struct PullDownEnd {
  enum Kind { chosen, closed, moved } kind;
  int value;  // the code chosen, or the bar entry moved to
};

class MenuRun {
 public:
  MenuRun(Ui& ui, std::span<const MenuEntry> bar) : ui_(ui), bar_(bar), colours_(menu_colours(ui)) {}

  // Gives the code chosen, or 0 after Esc. Closing a pull-down ends the whole run as well; it does
  // not go back to the bar.
  int run(int current, MenuOpening opening) {
    // After an Alt tap the highlight only moves until a pull-down has been
    // opened once; from then on landing on an entry opens its pull-down.
    bool opens_on_landing = opening == MenuOpening::hot_key;
    bool open = opens_on_landing && has_pull_down(current);
    for (;;) {
      if (open) {
        opens_on_landing = true;
        const PullDownEnd end = pull_down(current);
        if (end.kind == PullDownEnd::chosen) return end.value;
        if (end.kind == PullDownEnd::closed) return 0;
        current = end.value;
        // An entry without items has nothing to open, so the next pass highlights it on the bar
        // and waits for a key there.
        open = has_pull_down(current);
        continue;
      }
      draw_menu_bar(ui_, bar_, current);
      describe(ui_, bar_[static_cast<std::size_t>(current)].description);
      const Event ev = ui_.read_event();
      int target = -1;
      bool activate = false;
      switch (ev.key) {
        case key::left: target = neighbour(current, -1); break;
        case key::right: target = neighbour(current, +1); break;
        case key::home: target = 0; break;
        case key::end: target = count() - 1; break;
        case key::enter:
        case key::down:
          target = current;
          activate = true;
          break;
        case key::esc: return 0;
        case key::mouse_left:
          target = bar_entry_at(bar_, ev.row, ev.col);
          // This continues the outer loop, past the code after the switch that would make -1 the
          // current entry.
          if (target < 0) continue;  // nothing there: silently ignored
          activate = true;
          break;
        default:
          // On the bar a letter works the same with Alt and without.
          target = entry_with_hot_key(bar_, key::is_alt(ev.key) ? key::alt_char(ev.key) : ev.key);
          if (target < 0) {
            ui_.reject(ev);
            continue;
          }
          activate = true;
      }
      current = target;
      if (activate) {
        // A bar entry without items is a command itself: activating it ends the run with its code.
        if (!has_pull_down(current)) return bar_[static_cast<std::size_t>(current)].code;
        open = true;
      } else {
        open = opens_on_landing && has_pull_down(current);
      }
    }
  }

 private:
  int count() const { return static_cast<int>(bar_.size()); }
  // Adding count() keeps the sum from going negative: with 4 entries, left from 0 is (0 - 1 + 4) %
  // 4 = 3.
  int neighbour(int i, int step) const { return (i + step + count()) % count(); }
  bool has_pull_down(int i) const { return !bar_[static_cast<std::size_t>(i)].items.empty(); }

  PullDownEnd pull_down(int index) {
    const std::span<const MenuEntry> items = bar_[static_cast<std::size_t>(index)].items;
    const int n = static_cast<int>(items.size());
    int longest = 0;
    for (const MenuEntry& e : items) longest = std::max(longest, shown_length(e.text));

    draw_menu_bar(ui_, bar_, index);
    const Attributes attrs{colours_.normal, colours_.highlight, colours_.hot, colours_.normal};
    // The window hangs from row 1, just below the bar, at its entry's column. The extra 2 lines
    // are the frame, the extra 4 columns the frame and a blank on either side: 5 entries with a
    // longest text of 10 ask for 7 by 14.
    Window window(ui_, Rect{1, bar_column(bar_, index), n + 2, longest + 4}, attrs);
    const int width = window.rect().width;
    for (int i = 0; i < n; ++i) {
      if (!is_separator(items[static_cast<std::size_t>(i)])) continue;
      // Separators are drawn once, here; the loop below skips them when it repaints the entries.
      for (int c = 1; c < width - 1; ++c) window.put(i + 1, c, glyph::horizontal, colours_.normal);
      window.put(i + 1, 0, glyph::tee_left, colours_.normal);
      window.put(i + 1, width - 1, glyph::tee_right, colours_.normal);
    }

    auto selectable = [&](int i) { return !is_separator(items[static_cast<std::size_t>(i)]); };
    // The next selectable entry from `from` in direction `step`, wrapping.
    auto step_from = [&](int from, int step) {
      // k runs up to n, so the search ends at `from` itself: a lone selectable entry finds itself
      // again, and a menu of separators gives -1. The second % n is for negative sums: with n = 5,
      // -1 becomes 4.
      for (int k = 1; k <= n; ++k) {
        const int i = ((from + step * k) % n + n) % n;
        if (selectable(i)) return i;
      }
      return -1;
    };
    // Starting from -1 makes entry 0 the first one tried; starting from 0 and going back makes it
    // n - 1.
    const int first = step_from(-1, +1);
    const int last = step_from(0, -1);
    int selected = first;

    for (;;) {
      for (int i = 0; i < n; ++i) {
        if (!selectable(i)) continue;
        const bool lit = i == selected;
        window.clear_line(i + 1, lit ? colours_.highlight : colours_.normal);
        draw_entry(ui_.screen(), window.rect().top + i + 1, window.rect().left + 2,
                   items[static_cast<std::size_t>(i)].text, lit ? colours_.highlight : colours_.normal,
                   lit ? colours_.hot_highlight : colours_.hot);
      }
      // With nothing selectable `selected` stays -1, and the row is just blanked.
      describe(ui_, selected >= 0 ? items[static_cast<std::size_t>(selected)].description : std::string_view{});

      const Event ev = ui_.read_event();
      switch (ev.key) {
        case key::up:
          if (selected >= 0) selected = step_from(selected, -1);
          break;
        case key::down:
          if (selected >= 0) selected = step_from(selected, +1);
          break;
        case key::home: selected = first; break;
        case key::end: selected = last; break;
        case key::enter:
          if (selected >= 0) return {PullDownEnd::chosen, items[static_cast<std::size_t>(selected)].code};
          ui_.reject(ev);
          break;
        case key::left: return {PullDownEnd::moved, neighbour(index, -1)};
        case key::right: return {PullDownEnd::moved, neighbour(index, +1)};
        case key::esc: return {PullDownEnd::closed, 0};
        case key::mouse_left: {
          const Rect& r = window.rect();
          // The frame takes the window's first row: with its top at row 1, a click on row 2 is
          // entry 0.
          const int line = ev.row - r.top - 1;
          if (line >= 0 && line < n && ev.col > r.left && ev.col < r.right() && selectable(line))
            return {PullDownEnd::chosen, items[static_cast<std::size_t>(line)].code};
          const int target = bar_entry_at(bar_, ev.row, ev.col);
          if (target >= 0 && target != index) return {PullDownEnd::moved, target};
          break;  // elsewhere: nothing, and silently
        }
        default:
          // Alt with a letter looks along the bar, a plain letter among the items. Alt with the
          // open menu's own letter falls through to reject.
          if (key::is_alt(ev.key)) {
            const int target = entry_with_hot_key(bar_, key::alt_char(ev.key));
            if (target >= 0 && target != index) return {PullDownEnd::moved, target};
          } else {
            const int i = entry_with_hot_key(items, ev.key);
            if (i >= 0) return {PullDownEnd::chosen, items[static_cast<std::size_t>(i)].code};
          }
          ui_.reject(ev);
      }
    }
  }

  Ui& ui_;
  // A view of the caller's entries, which must outlive the run.
  std::span<const MenuEntry> bar_;
  const MenuColours& colours_;
};

}  // namespace

// Row 0 belongs to the bar, so a screen of one row has no description row and gives -1.
int description_row(const Screen& screen) { return screen.last_row() > 0 ? screen.last_row() : -1; }

const MenuColours& menu_colours(const Ui& ui) { return ui.colour_display() ? colour_menu : mono_menu; }

char hot_key(std::string_view text) {
  const int h = hot_index(text);
  if (h < 0) return 0;
  std::string buffer;
  return upper(shown_text(text, buffer)[static_cast<std::size_t>(h)]);
}

// The result views either `text` or `buffer`, so both must stay alive and unchanged while it is in
// use.
std::string_view shown_text(std::string_view text, std::string& buffer) {
  if (text.find(marker) == std::string_view::npos) return text;
  buffer.clear();
  for (char c : text)
    if (c != marker) buffer.push_back(c);
  return buffer;
}

// For shown lengths 4 and 6 the entries start at columns 1 and 8, and index 2 gives 17.
// draw_menu_bar and the pull-down's position both rely on this.
int bar_column(std::span<const MenuEntry> bar, int index) {
  int col = 1;
  for (int i = 0; i < index && i < static_cast<int>(bar.size()); ++i)
    col += shown_length(bar[static_cast<std::size_t>(i)].text) + bar_gap;
  return col;
}

// Steps by the same widths as bar_column; the gaps belong to no entry. With lengths 4 and 6,
// columns 1 to 4 and 8 to 13 hit.
int bar_entry_at(std::span<const MenuEntry> bar, int row, int col) {
  if (row != 0) return -1;
  int left = 1;
  for (std::size_t i = 0; i < bar.size(); ++i) {
    const int width = shown_length(bar[i].text);
    if (col >= left && col < left + width) return static_cast<int>(i);
    left += width + bar_gap;
  }
  return -1;
}

void draw_menu_bar(Ui& ui, std::span<const MenuEntry> bar, int highlighted) {
  const MenuColours& c = menu_colours(ui);
  Screen& s = ui.screen();
  for (int col = 0; col < s.cols(); ++col) s.put(0, col, ' ', c.normal);
  for (std::size_t i = 0; i < bar.size(); ++i) {
    const bool lit = static_cast<int>(i) == highlighted;
    draw_entry(s, 0, bar_column(bar, static_cast<int>(i)), bar[i].text, lit ? c.highlight : c.normal,
               lit ? c.hot_highlight : c.hot);
  }
}

int run_menu(Ui& ui, std::span<const MenuEntry> bar, int first, MenuOpening opening) {
  // An empty bar must stop here: the clamp below would get an upper bound of -1, and neighbour
  // would divide by zero.
  if (bar.empty()) return 0;
  MenuRun menu(ui, bar);
  const int result = menu.run(std::clamp(first, 0, static_cast<int>(bar.size()) - 1), opening);
  // Leaves the bar without a highlight and the description row blank, whichever way the run ended.
  draw_menu_bar(ui, bar);
  describe(ui, {});
  return result;
}

}  // namespace kit
