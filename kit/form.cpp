// SPDX-License-Identifier: MIT
#include "kit/form.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "kit/hint.h"
#include "kit/key_help.h"
#include "kit/pick_list.h"
#include "kit/window.h"

namespace kit {

namespace {

// Attributes of a form: the window and its labels, values and the prompt
// line, the field that has the focus.
struct FormColours {
  std::uint8_t window, value, focused;
};
constexpr FormColours colour_form{0x17, 0x1F, 0x70};
constexpr FormColours mono_form{0x07, 0x0F, 0x70};

// Buttons on a colour display: face and hot letter on light grey.
constexpr std::uint8_t button_face = 0x70, button_hot = 0x7F;

constexpr std::string_view form_hint = "F2=Accept  Esc=Quit  F1=Help";
constexpr std::string_view choice_hint = "F2=Accept  Esc=Quit  F1=Help  F9=Choices";

std::size_t idx(int i) { return static_cast<std::size_t>(i); }
// The runner speaks of an end by its index in form_ending_keys, -1 for none.
int code(FormEnd e) { return static_cast<int>(e); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(int k) { return k >= '0' && k <= '9'; }
bool is_letter(int k) { return (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z'); }

// Position of a button's hot letter in its text, -1 when it has none.
int hot_letter(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') return static_cast<int>(i);
  return -1;
}

// The value of a number field's text: digits after leading blanks, up to
// the first character that is not a digit. Blank gives 0. Saturates far
// above any limit, so that a limit check still sees the overflow.
std::uint64_t parse_number(std::string_view text) {
  constexpr std::uint64_t ceiling = std::uint64_t{1} << 40;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::uint64_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i)
    value = std::min(value * 10 + static_cast<std::uint64_t>(text[i] - '0'), ceiling);
  return value;
}

std::string fit(std::string text, int width) {
  text.resize(idx(std::max(width, 0)), ' ');
  return text;
}

class FormRunner {
 public:
  FormRunner(Ui& ui, FormLayout& layout)
      : ui_(ui), layout_(layout), colours_(ui.colour_display() ? colour_form : mono_form), hint_(ui, {}),
        window_(ui, form_rect(ui, layout),
                Attributes{colours_.window, colours_.focused, colours_.value, colours_.window},
                layout.title) {
    for (std::size_t i = 0; i < layout_.fields.size(); ++i)
      if (takes_focus(layout_.fields[i])) order_.push_back(static_cast<int>(i));
    if (!order_.empty()) enter(0);
  }

  ~FormRunner() {
    window_.close();
    ui_.screen().hide_cursor();
  }

  int run() {
    for (;;) {
      draw();
      const Event ev = ui_.read_event();
      int result = -1;
      for (int i = 0; i < 4; ++i)
        if (ev.key == form_ending_keys[i]) result = i;
      if (ev.key == key::f1) {
        show_key_help(ui_, layout_.help);
        continue;
      }
      if (result < 0) result = hot_key_button(ev.key);
      if (result < 0 && ev.key == key::mouse_left) {
        result = click(ev);
        if (result < 0) continue;
      }
      if (result < 0 && order_.empty()) {
        ui_.reject(ev);
        continue;
      }
      if (result < 0) result = handle(ev);
      if (result < 0) continue;
      // A number over its limit is never accepted; quitting drops it.
      if (form_accepted(static_cast<FormEnd>(result)) && !may_leave(ev)) continue;
      commit();
      return result;
    }
  }

 private:
  static bool takes_focus(const FormField& f) {
    switch (f.kind) {
      case FieldKind::label: return false;
      case FieldKind::text: return f.text_value != nullptr;
      case FieldKind::number: return f.number_value != nullptr;
      case FieldKind::choice: return f.choice_value != nullptr && !f.choices.empty();
      case FieldKind::button: return true;
    }
    return false;
  }

  static bool edited_kind(const FormField& f) {
    return f.kind == FieldKind::text || f.kind == FieldKind::number;
  }

  FormField& current() { return layout_.fields[idx(order_[idx(focus_)])]; }

  // Columns a field covers on its line (a button's face, without shadow).
  static int span(const FormField& f) {
    switch (f.kind) {
      case FieldKind::label:
      case FieldKind::button: return static_cast<int>(f.text.size());
      case FieldKind::choice: {
        if (f.width > 0) return f.width;
        std::size_t longest = 0;
        for (const std::string& c : f.choices) longest = std::max(longest, c.size());
        return static_cast<int>(longest);
      }
      case FieldKind::text:
      case FieldKind::number: return f.width;
    }
    return 0;
  }

  // --- focus ---------------------------------------------------------------

  void enter(int position) {
    focus_ = position;
    const FormField& f = current();
    cursor_ = 0;
    insert_ = false;
    show_range_ = false;
    if (f.kind == FieldKind::text) buffer_ = fit(shown_text(f), f.width);
    else if (f.kind == FieldKind::number) {
      entry_number_ = *f.number_value;
      buffer_ = fit(std::to_string(*f.number_value), f.width);
    }
    if (f.kind == FieldKind::choice) entry_choice_ = *f.choice_value;
  }

  bool over_limit() const {
    if (order_.empty()) return false;
    const FormField& f = layout_.fields[idx(order_[idx(focus_)])];
    return f.kind == FieldKind::number && parse_number(buffer_) > f.max_value;
  }

  // The focus may leave the field (or the form be accepted) only with a
  // number within its limit; otherwise the prompt line shows the range.
  bool may_leave(const Event& ev) {
    if (!over_limit()) return true;
    show_range_ = true;
    ui_.reject(ev);
    return false;
  }

  // Returns whether the focus moved.
  bool move_focus(int step, const Event& ev) {
    if (!may_leave(ev)) return false;
    commit();
    const int n = static_cast<int>(order_.size());
    enter(((focus_ + step) % n + n) % n);
    return true;
  }

  // Writes the edited field's text back to its variable. A number over its
  // limit leaves the value the field had when it took the focus.
  void commit() {
    if (order_.empty()) return;
    const FormField& f = current();
    if (f.kind == FieldKind::text) *f.text_value = buffer_;
    else if (f.kind == FieldKind::number)
      *f.number_value = over_limit() ? entry_number_ : static_cast<unsigned>(parse_number(buffer_));
  }

  // --- events --------------------------------------------------------------

  // Returns the form's result when the event ends it, -1 otherwise.
  int handle(const Event& ev) {
    FormField& f = current();
    switch (ev.key) {
      case key::tab:
      case key::down: move_focus(1, ev); return -1;
      case key::shift_tab:
      case key::up: move_focus(-1, ev); return -1;
      case key::enter:
        if (f.kind == FieldKind::button) return code(f.ends_with);
        move_focus(1, ev);
        return -1;
      default: break;
    }
    bool accepted = false;
    switch (f.kind) {
      case FieldKind::button:
        if (ev.key == key::right || ev.key == key::left) {
          move_focus(ev.key == key::right ? 1 : -1, ev);
          accepted = true;
        }
        break;
      case FieldKind::choice: accepted = choice_key(f, ev); break;
      case FieldKind::text:
      case FieldKind::number: accepted = edit_key(f, ev); break;
      case FieldKind::label: break;
    }
    if (!accepted) ui_.reject(ev);
    return -1;
  }

  int hot_key_button(int k) const {
    if (!key::is_alt(k)) return -1;
    for (const FormField& f : layout_.fields) {
      if (f.kind != FieldKind::button) continue;
      const int hot = hot_letter(f.text);
      if (hot >= 0 && key::alt(f.text[idx(hot)]) == k) return code(f.ends_with);
    }
    return -1;
  }

  // A left click: presses a button (its result), focuses a field, or does
  // nothing elsewhere. Returns -1 unless the form ends.
  int click(const Event& ev) {
    const Rect& r = window_.rect();
    for (std::size_t p = 0; p < order_.size(); ++p) {
      const FormField& f = layout_.fields[idx(order_[p])];
      const int row = r.top + f.line, left = r.left + f.col;
      if (ev.row != row || ev.col < left || ev.col >= left + span(f)) continue;
      if (f.kind == FieldKind::button) return code(f.ends_with);
      if (static_cast<int>(p) != focus_ && may_leave(ev)) {
        commit();
        enter(static_cast<int>(p));
      }
      return -1;
    }
    return -1;
  }

  // The choice a value shows as: one outside the list shows as the last.
  static int shown_choice(const FormField& f, std::uint16_t value) {
    const int n = static_cast<int>(f.choices.size());
    return value < n ? value : n - 1;
  }

  // Space, Right and Left step from the choice shown; stepping round to
  // where an outside value started gives that value back, so only a letter
  // or the list replaces it.
  void step_choice(FormField& f, int to) {
    const bool back = to == shown_choice(f, entry_choice_);
    *f.choice_value = back ? entry_choice_ : static_cast<std::uint16_t>(to);
  }

  bool choice_key(FormField& f, const Event& ev) {
    const int k = ev.key;
    const int n = static_cast<int>(f.choices.size());
    const int v = shown_choice(f, *f.choice_value);
    switch (k) {
      case key::space:
      case key::right: step_choice(f, v + 1 >= n ? 0 : v + 1); return true;
      case key::left: step_choice(f, v == 0 ? n - 1 : v - 1); return true;
      case key::f9: return open_list(f);
      default: break;
    }
    if (k >= 0x100 || k < 0x20) return false;
    const char typed = upper(static_cast<char>(k));
    // The next choice after the one shown that begins with the letter.
    for (int step = 1; step <= n; ++step) {
      const int i = (v + step) % n;
      const std::string& c = f.choices[idx(i)];
      if (!c.empty() && upper(c[0]) == typed) {
        *f.choice_value = entry_choice_ = static_cast<std::uint16_t>(i);
        return true;
      }
    }
    return false;
  }

  bool open_list(FormField& f) {
    std::vector<PickItem> items;
    for (const std::string& c : f.choices) items.push_back(PickItem{c, nullptr});
    PickListOptions options;
    options.title = f.text;
    // The list's first line lies over the field, its text in the field's column.
    options.row = window_.rect().top + f.line - 1;
    options.col = window_.rect().left + f.col - 2;
    options.first = shown_choice(f, *f.choice_value);
    listing_ = true;
    draw();
    const int chosen = pick_list(ui_, items, options);
    listing_ = false;
    if (chosen > 0) {
      *f.choice_value = static_cast<std::uint16_t>(chosen - 1);
      move_focus(1, Event::of_key(key::enter));
    }
    return true;
  }

  bool accepts_char(const FormField& f, int k) const {
    if (k < 0x20 || k > 0xFF) return false;
    if (f.kind == FieldKind::number) return is_digit(k) || k == ' ';
    if (f.filter == TextFilter::letter_or_blank) return is_letter(k) || k == ' ';
    return true;
  }

  // Digits are taken freely while the field is edited; its limit is checked
  // when the focus leaves it.
  bool take(const std::string& edited) {
    buffer_ = edited;
    if (!over_limit()) show_range_ = false;
    commit();
    return true;
  }

  bool edit_key(FormField& f, const Event& ev) {
    const int k = ev.key;
    const int width = f.width;
    if (width <= 0) return false;
    const std::size_t at = idx(cursor_);
    switch (k) {
      case key::insert: insert_ = !insert_; return true;
      case key::left: return move_cursor(cursor_ - 1);
      case key::right: return move_cursor(cursor_ + 1);
      case key::home: return move_cursor(0);
      case key::end: return move_cursor(std::min(text_end(), width - 1));
      case key::ctrl_left: return move_cursor(word_left());
      case key::ctrl_right: return move_cursor(word_right());
      case key::backspace: {
        if (cursor_ == 0) return false;
        std::string edited = buffer_;
        edited.erase(at - 1, 1);
        edited.push_back(' ');
        if (!take(edited)) return false;
        --cursor_;
        return true;
      }
      case key::del: {
        std::string edited = buffer_;
        edited.erase(at, 1);
        edited.push_back(' ');
        return take(edited);
      }
      case key::ctrl_end: {
        std::string edited = buffer_;
        std::fill(edited.begin() + static_cast<std::ptrdiff_t>(at), edited.end(), ' ');
        return take(edited);
      }
      default: break;
    }
    if (!accepts_char(f, k)) return false;
    char c = static_cast<char>(k);
    if (f.upper_case) c = upper(c);
    std::string edited = buffer_;
    if (insert_ && cursor_ < width - 1) {
      // Inserting never pushes a character off the end.
      if (edited.back() != ' ') return false;
      edited.insert(at, 1, c);
      edited.pop_back();
    } else {
      edited[at] = c;
    }
    if (!take(edited)) return false;
    // A refused move has beeped already.
    if (cursor_ == width - 1) move_focus(1, ev);
    else ++cursor_;
    return true;
  }

  // A move that goes nowhere is rejected.
  bool move_cursor(int to) {
    to = std::clamp(to, 0, static_cast<int>(buffer_.size()) - 1);
    if (to == cursor_) return false;
    cursor_ = to;
    return true;
  }

  // Just past the last character that is not a blank.
  int text_end() const {
    const std::size_t last = buffer_.find_last_not_of(' ');
    return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  }

  // Start of the word before the cursor.
  int word_left() const {
    int i = cursor_;
    while (i > 0 && buffer_[idx(i - 1)] == ' ') --i;
    while (i > 0 && buffer_[idx(i - 1)] != ' ') --i;
    return i;
  }

  // Start of the next word, or the end of the text when there is none.
  int word_right() const {
    const int n = static_cast<int>(buffer_.size());
    int i = cursor_;
    while (i < n && buffer_[idx(i)] != ' ') ++i;
    while (i < n && buffer_[idx(i)] == ' ') ++i;
    if (i >= n) return std::min(text_end(), n - 1);
    return i;
  }

  // --- drawing -------------------------------------------------------------

  std::string shown_text(const FormField& f) const {
    std::string s = *f.text_value;
    if (f.upper_case) std::transform(s.begin(), s.end(), s.begin(), upper);
    return s;
  }

  std::string shown_value(const FormField& f, bool focused) const {
    const int width = span(f);
    switch (f.kind) {
      case FieldKind::text: return focused ? buffer_ : fit(shown_text(f), width);
      case FieldKind::number: {
        if (focused) return buffer_;
        const std::string digits = std::to_string(*f.number_value);
        if (static_cast<int>(digits.size()) >= width) return digits.substr(0, idx(width));
        return std::string(idx(width) - digits.size(), ' ') + digits;
      }
      case FieldKind::choice: return fit(f.choices[idx(shown_choice(f, *f.choice_value))], width);
      default: return f.text;
    }
  }

  void draw() {
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      const FormField& f = layout_.fields[i];
      const bool focused = !order_.empty() && order_[idx(focus_)] == static_cast<int>(i);
      switch (f.kind) {
        case FieldKind::label: window_.text(f.line, f.col, f.text, colours_.window); break;
        case FieldKind::button: draw_button(f); break;
        default:
          if (!takes_focus(f)) break;
          window_.text(f.line, f.col, shown_value(f, focused), focused ? colours_.focused : colours_.value);
          break;
      }
    }
    draw_prompt();
    hint_.show(!order_.empty() && current().kind == FieldKind::choice ? choice_hint : form_hint);
    place_cursor();
  }

  void draw_button(const FormField& f) {
    const int len = static_cast<int>(f.text.size());
    const int hot = hot_letter(f.text);
    if (ui_.colour_display()) {
      window_.text(f.line, f.col, f.text, button_face);
      if (hot >= 0) window_.set_hot_attr(f.line, f.col + hot, button_hot);
      // Half blocks in black on the window's background.
      const std::uint8_t shade = static_cast<std::uint8_t>(colours_.window & 0xF0);
      window_.put(f.line, f.col + len, glyph::lower_half, shade);
      for (int c = 1; c <= len; ++c) window_.put(f.line + 1, f.col + c, glyph::upper_half, shade);
    } else {
      window_.text(f.line, f.col, f.text, colours_.window);
      if (hot >= 0) window_.set_attr(f.line, f.col + hot, colours_.value);
    }
  }

  void draw_prompt() {
    const int line = layout_.height - 2;
    window_.clear_line(line, colours_.value);
    std::string prompt;
    if (listing_) prompt = "Select Value";
    else if (!order_.empty()) {
      switch (current().kind) {
        case FieldKind::text: prompt = "Enter text"; break;
        case FieldKind::number:
          prompt = "Enter number";
          if (show_range_) prompt += " 0-" + std::to_string(current().max_value);
          break;
        case FieldKind::choice: prompt = "Press F9 for list"; break;
        default: break;
      }
    }
    if (!prompt.empty()) window_.centre(line, prompt, colours_.value);
  }

  void place_cursor() {
    Screen& s = ui_.screen();
    if (order_.empty()) {
      s.hide_cursor();
      return;
    }
    const FormField& f = current();
    int col = f.col;
    if (edited_kind(f)) col += cursor_;
    else if (f.kind == FieldKind::button) col += std::max(hot_letter(f.text), 0);
    s.show_cursor_at(window_.rect().top + f.line, window_.rect().left + col);
  }

  Ui& ui_;
  FormLayout& layout_;
  FormColours colours_;
  KeyHint hint_;  // made before the window, so the row goes back after it
  Window window_;
  std::vector<int> order_;  // field indexes that take the focus
  int focus_ = 0;           // position in order_
  std::string buffer_;      // the focused text or number field as edited
  int cursor_ = 0;
  bool insert_ = false;
  bool listing_ = false;
  bool show_range_ = false;         // a move out of the number was refused
  unsigned entry_number_ = 0;       // the number field's value on entry
  std::uint16_t entry_choice_ = 0;  // the choice field's value on entry
};

}  // namespace

Rect form_rect(const Ui& ui, const FormLayout& layout) {
  const Screen& s = ui.screen();
  const int top = layout.row >= 0 ? layout.row : std::max((s.rows() - layout.height + 1) / 2, 0);
  const int left = layout.col >= 0 ? layout.col : std::max((s.cols() - layout.width) / 2, 0);
  return Rect{place_row(top, layout.height, s.last_row()), place_column(left, layout.width, s.last_column()),
              layout.height, layout.width};
}

namespace {

FormField placed(FieldKind kind, int line, int col, int width = 0) {
  FormField f;
  f.kind = kind;
  f.line = line;
  f.col = col;
  f.width = width;
  return f;
}

}  // namespace

FormField label_field(int line, int col, std::string text) {
  FormField f = placed(FieldKind::label, line, col);
  f.text = std::move(text);
  return f;
}

FormField text_field(int line, int col, int width, std::string& value, TextFilter filter, bool upper_case) {
  FormField f = placed(FieldKind::text, line, col, width);
  f.text_value = &value;
  f.filter = filter;
  f.upper_case = upper_case;
  return f;
}

FormField number_field(int line, int col, int width, unsigned& value, unsigned max_value) {
  FormField f = placed(FieldKind::number, line, col, width);
  f.number_value = &value;
  f.max_value = max_value;
  return f;
}

FormField choice_field(int line, int col, int width, std::string title, std::uint16_t& value,
                       std::vector<std::string> choices) {
  FormField f = placed(FieldKind::choice, line, col, width);
  f.text = std::move(title);
  f.choice_value = &value;
  f.choices = std::move(choices);
  return f;
}

FormField button_field(int line, int col, std::string text, FormEnd ends_with) {
  FormField f = placed(FieldKind::button, line, col);
  f.text = std::move(text);
  f.ends_with = ends_with;
  return f;
}

FormField accept_button(int line, int col) { return button_field(line, col, " F2=Accept", FormEnd::alt_f); }
FormField quit_button(int line, int col) { return button_field(line, col, " Esc=Quit ", FormEnd::alt_e); }

FormEnd run_form(Ui& ui, FormLayout& layout) {
  FormRunner runner(ui, layout);
  return static_cast<FormEnd>(runner.run());
}

}  // namespace kit
