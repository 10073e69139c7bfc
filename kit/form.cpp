// SPDX-License-Identifier: MIT
#include "kit/form.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "kit/hint.h"
#include "kit/key_help.h"
#include "kit/line_edit.h"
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

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A choice field with no choices is neither shown nor focused.
bool takes_focus(const FormField& f) {
  if (std::holds_alternative<LabelField>(f.kind)) return false;
  if (const auto* c = std::get_if<ChoiceField>(&f.kind)) return !c->choices.empty();
  return true;
}

// Columns a field covers on its line (a button's face, without shadow).
int span(const FormField& f) {
  return std::visit(Overloaded{
                        [](const LabelField& l) { return static_cast<int>(l.text.size()); },
                        [](const ButtonField& b) { return static_cast<int>(b.text.size()); },
                        [](const ChoiceField& c) {
                          if (c.width > 0) return c.width;
                          std::size_t longest = 0;
                          for (const std::string& choice : c.choices) longest = std::max(longest, choice.size());
                          return static_cast<int>(longest);
                        },
                        [](const TextField& t) { return t.width; },
                        [](const NumberField& n) { return n.width; },
                    },
                    f.kind);
}

// The choice a value shows as: one outside the list shows as the last.
int shown_choice(const ChoiceField& c, std::uint16_t value) {
  const int n = static_cast<int>(c.choices.size());
  return value < n ? value : n - 1;
}

std::string shown_text(const TextField& t) {
  std::string s = t.value;
  if (t.upper_case) std::transform(s.begin(), s.end(), s.begin(), upper);
  return s;
}

// A number right-aligned in its field, cut where it does not fit.
std::string shown_number(unsigned value, int width) {
  const std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) >= width) return digits.substr(0, idx(width));
  return std::string(idx(width) - digits.size(), ' ') + digits;
}

// The character a key types into a field, nothing when it takes none.
std::optional<char> typed(const TextField& t, int k) {
  if (k < 0x20 || k > 0xFF) return std::nullopt;
  if (t.filter == TextFilter::letter_or_blank && !is_letter(k) && k != ' ') return std::nullopt;
  const char c = static_cast<char>(k);
  return t.upper_case ? upper(c) : c;
}

std::optional<char> typed(const NumberField&, int k) {
  if (is_digit(k) || k == ' ') return static_cast<char>(k);
  return std::nullopt;
}

// The form on the screen: its window, the fields as they stand, the prompt
// line, the key hint and the cursor. Made first and gone last, the hint
// gives the bottom row back after the window has gone.
class FormView {
 public:
  FormView(Ui& ui, const FormLayout& layout)
      : ui_(ui), layout_(layout), colours_(ui.colour_display() ? colour_form : mono_form), hint_(ui, {}),
        window_(ui, form_rect(ui, layout),
                Attributes{colours_.window, colours_.focused, colours_.value, colours_.window},
                layout.title) {}

  ~FormView() {
    window_.close();
    ui_.screen().hide_cursor();
  }

  const Rect& rect() const { return window_.rect(); }

  // `focused` is the field with the focus (none in a form of labels), whose
  // line as edited is `edited` for a text or number field.
  void draw(const FormField* focused, const LineEdit& edited, const std::string& prompt) {
    for (const FormField& f : layout_.fields) draw_field(f, &f == focused, edited);
    draw_prompt(prompt);
    const bool choice = focused != nullptr && std::holds_alternative<ChoiceField>(focused->kind);
    hint_.show(choice ? choice_hint : form_hint);
    place_cursor(focused, edited);
  }

 private:
  void draw_field(const FormField& f, bool focused, const LineEdit& edited) {
    const std::uint8_t attr = focused ? colours_.focused : colours_.value;
    std::visit(Overloaded{
                   [&](const LabelField& l) { window_.text(f.line, f.col, l.text, colours_.window); },
                   [&](const ButtonField& b) { draw_button(f, b); },
                   [&](const TextField& t) {
                     window_.text(f.line, f.col, focused ? edited.text() : fit(shown_text(t), t.width), attr);
                   },
                   [&](const NumberField& n) {
                     window_.text(f.line, f.col, focused ? edited.text() : shown_number(n.value, n.width), attr);
                   },
                   [&](const ChoiceField& c) {
                     if (c.choices.empty()) return;
                     window_.text(f.line, f.col, fit(c.choices[idx(shown_choice(c, c.value))], span(f)), attr);
                   },
               },
               f.kind);
  }

  void draw_button(const FormField& f, const ButtonField& b) {
    const int len = static_cast<int>(b.text.size());
    const int hot = hot_letter(b.text);
    if (ui_.colour_display()) {
      window_.text(f.line, f.col, b.text, button_face);
      if (hot >= 0) window_.set_hot_attr(f.line, f.col + hot, button_hot);
      // Half blocks in black on the window's background.
      const std::uint8_t shade = static_cast<std::uint8_t>(colours_.window & 0xF0);
      window_.put(f.line, f.col + len, glyph::lower_half, shade);
      for (int c = 1; c <= len; ++c) window_.put(f.line + 1, f.col + c, glyph::upper_half, shade);
    } else {
      window_.text(f.line, f.col, b.text, colours_.window);
      if (hot >= 0) window_.set_attr(f.line, f.col + hot, colours_.value);
    }
  }

  void draw_prompt(const std::string& prompt) {
    const int line = layout_.height - 2;
    window_.clear_line(line, colours_.value);
    if (!prompt.empty()) window_.centre(line, prompt, colours_.value);
  }

  void place_cursor(const FormField* f, const LineEdit& edited) {
    Screen& s = ui_.screen();
    if (f == nullptr) {
      s.hide_cursor();
      return;
    }
    int col = f->col;
    if (std::holds_alternative<TextField>(f->kind) || std::holds_alternative<NumberField>(f->kind))
      col += edited.cursor();
    else if (const auto* b = std::get_if<ButtonField>(&f->kind))
      col += std::max(hot_letter(b->text), 0);
    s.show_cursor_at(window_.rect().top + f->line, window_.rect().left + col);
  }

  Ui& ui_;
  const FormLayout& layout_;
  FormColours colours_;
  KeyHint hint_;  // made before the window, so the row goes back after it
  Window window_;
};

// The form's keys and clicks: which field has the focus, what a key does
// to it, and how the form ends.
class FormRunner {
 public:
  FormRunner(Ui& ui, FormLayout& layout) : ui_(ui), layout_(layout), view_(ui, layout) {
    for (std::size_t i = 0; i < layout_.fields.size(); ++i)
      if (takes_focus(layout_.fields[i])) order_.push_back(static_cast<int>(i));
    if (!order_.empty()) enter(0);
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
  FormField& current() { return layout_.fields[idx(order_[idx(focus_)])]; }
  const FormField* focused() { return order_.empty() ? nullptr : &current(); }

  void draw() { view_.draw(focused(), editor_, prompt()); }

  std::string prompt() {
    if (listing_) return "Select Value";
    const FormField* f = focused();
    if (f == nullptr) return {};
    return std::visit(Overloaded{
                          [](const TextField&) -> std::string { return "Enter text"; },
                          [this](const NumberField& n) -> std::string {
                            return show_range_ ? "Enter number 0-" + std::to_string(n.max_value) : "Enter number";
                          },
                          [](const ChoiceField&) -> std::string { return "Press F9 for list"; },
                          [](const auto&) { return std::string(); },
                      },
                      f->kind);
  }

  // --- focus ---------------------------------------------------------------

  void enter(int position) {
    focus_ = position;
    show_range_ = false;
    editor_ = LineEdit();
    std::visit(Overloaded{
                   [this](const TextField& t) { editor_ = LineEdit(fit(shown_text(t), t.width)); },
                   [this](const NumberField& n) {
                     entry_number_ = n.value;
                     editor_ = LineEdit(fit(std::to_string(n.value), n.width));
                   },
                   [this](const ChoiceField& c) { entry_choice_ = c.value; },
                   [](const auto&) {},
               },
               current().kind);
  }

  bool over_limit() {
    if (order_.empty()) return false;
    const auto* n = std::get_if<NumberField>(&current().kind);
    return n != nullptr && parse_number(editor_.text()) > n->max_value;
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
    FormField& f = current();
    if (auto* t = std::get_if<TextField>(&f.kind)) t->value.get() = editor_.text();
    else if (auto* n = std::get_if<NumberField>(&f.kind))
      n->value.get() = over_limit() ? entry_number_ : static_cast<unsigned>(parse_number(editor_.text()));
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
        if (const auto* b = std::get_if<ButtonField>(&f.kind)) return code(b->ends_with);
        move_focus(1, ev);
        return -1;
      default: break;
    }
    const bool accepted = std::visit(Overloaded{
                                         [&](const ButtonField&) {
                                           if (ev.key != key::right && ev.key != key::left) return false;
                                           move_focus(ev.key == key::right ? 1 : -1, ev);
                                           return true;
                                         },
                                         [&](ChoiceField& c) { return choice_key(f, c, ev); },
                                         [&](const TextField& t) { return edit_key(ev, typed(t, ev.key)); },
                                         [&](const NumberField& n) { return edit_key(ev, typed(n, ev.key)); },
                                         [](const LabelField&) { return false; },
                                     },
                                     f.kind);
    if (!accepted) ui_.reject(ev);
    return -1;
  }

  int hot_key_button(int k) const {
    if (!key::is_alt(k)) return -1;
    for (const FormField& f : layout_.fields) {
      const auto* b = std::get_if<ButtonField>(&f.kind);
      if (b == nullptr) continue;
      const int hot = hot_letter(b->text);
      if (hot >= 0 && key::alt(b->text[idx(hot)]) == k) return code(b->ends_with);
    }
    return -1;
  }

  // A left click: presses a button (its result), focuses a field, or does
  // nothing elsewhere. Returns -1 unless the form ends.
  int click(const Event& ev) {
    const Rect& r = view_.rect();
    for (std::size_t p = 0; p < order_.size(); ++p) {
      const FormField& f = layout_.fields[idx(order_[p])];
      const int row = r.top + f.line, left = r.left + f.col;
      if (ev.row != row || ev.col < left || ev.col >= left + span(f)) continue;
      if (const auto* b = std::get_if<ButtonField>(&f.kind)) return code(b->ends_with);
      if (static_cast<int>(p) != focus_ && may_leave(ev)) {
        commit();
        enter(static_cast<int>(p));
      }
      return -1;
    }
    return -1;
  }

  // Space, Right and Left step from the choice shown; stepping round to
  // where an outside value started gives that value back, so only a letter
  // or the list replaces it.
  void step_choice(ChoiceField& c, int to) {
    const bool back = to == shown_choice(c, entry_choice_);
    c.value.get() = back ? entry_choice_ : static_cast<std::uint16_t>(to);
  }

  bool choice_key(const FormField& f, ChoiceField& c, const Event& ev) {
    const int k = ev.key;
    const int n = static_cast<int>(c.choices.size());
    const int v = shown_choice(c, c.value);
    switch (k) {
      case key::space:
      case key::right: step_choice(c, v + 1 >= n ? 0 : v + 1); return true;
      case key::left: step_choice(c, v == 0 ? n - 1 : v - 1); return true;
      case key::f9: open_list(f, c); return true;
      default: break;
    }
    if (k >= 0x100 || k < 0x20) return false;
    const char letter = upper(static_cast<char>(k));
    // The next choice after the one shown that begins with the letter.
    for (int step = 1; step <= n; ++step) {
      const int i = (v + step) % n;
      const std::string& choice = c.choices[idx(i)];
      if (!choice.empty() && upper(choice[0]) == letter) {
        c.value.get() = entry_choice_ = static_cast<std::uint16_t>(i);
        return true;
      }
    }
    return false;
  }

  void open_list(const FormField& f, ChoiceField& c) {
    std::vector<PickItem> items;
    for (const std::string& choice : c.choices) items.push_back(PickItem{choice, nullptr});
    PickListOptions options;
    options.title = c.title;
    // The list's first line lies over the field, its text in the field's column.
    options.row = view_.rect().top + f.line - 1;
    options.col = view_.rect().left + f.col - 2;
    options.first = shown_choice(c, c.value);
    listing_ = true;
    draw();
    const int chosen = pick_list(ui_, items, options);
    listing_ = false;
    if (chosen > 0) {
      c.value.get() = static_cast<std::uint16_t>(chosen - 1);
      move_focus(1, Event::of_key(key::enter));
    }
  }

  // A key in a text or number field, `typed` the character it would type.
  // Digits are taken freely while the field is edited; its limit is checked
  // when the focus leaves it.
  bool edit_key(const Event& ev, std::optional<char> typed) {
    if (editor_.text().empty()) return false;
    std::optional<LineEdit::Result> result = editor_.key(ev.key);
    if (!result) {
      if (!typed) return false;
      result = editor_.type(*typed);
    }
    switch (*result) {
      case LineEdit::Result::refused: return false;
      case LineEdit::Result::kept: return true;
      case LineEdit::Result::edited: took_edit(); return true;
      case LineEdit::Result::filled:
        took_edit();
        // A refused move has beeped already.
        move_focus(1, ev);
        return true;
    }
    return false;
  }

  void took_edit() {
    if (!over_limit()) show_range_ = false;
    commit();
  }

  Ui& ui_;
  FormLayout& layout_;
  FormView view_;
  std::vector<int> order_;  // field indexes that take the focus
  int focus_ = 0;           // position in order_
  LineEdit editor_;         // the focused text or number field as edited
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

FormField label_field(int line, int col, std::string text) { return {line, col, LabelField{std::move(text)}}; }

FormField text_field(int line, int col, int width, std::string& value, TextFilter filter, bool upper_case) {
  return {line, col, TextField{width, value, filter, upper_case}};
}

FormField number_field(int line, int col, int width, unsigned& value, unsigned max_value) {
  return {line, col, NumberField{width, value, max_value}};
}

FormField choice_field(int line, int col, int width, std::string title, std::uint16_t& value,
                       std::vector<std::string> choices) {
  return {line, col, ChoiceField{width, std::move(title), value, std::move(choices)}};
}

FormField button_field(int line, int col, std::string text, FormEnd ends_with) {
  return {line, col, ButtonField{std::move(text), ends_with}};
}

FormField accept_button(int line, int col) { return button_field(line, col, " F2=Accept", FormEnd::alt_f); }
FormField quit_button(int line, int col) { return button_field(line, col, " Esc=Quit ", FormEnd::alt_e); }

FormEnd run_form(Ui& ui, FormLayout& layout) {
  FormRunner runner(ui, layout);
  return static_cast<FormEnd>(runner.run());
}

}  // namespace kit
