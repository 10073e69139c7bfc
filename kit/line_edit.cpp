// SPDX-License-Identifier: MIT
#include "kit/line_edit.h"

#include <algorithm>
#include <cstddef>

#include "kit/event.h"

namespace kit {
namespace {

std::size_t idx(int i) { return static_cast<std::size_t>(i); }

}  // namespace

std::optional<LineEdit::Result> LineEdit::key(int k) {
  const int width = static_cast<int>(text_.size());
  const std::size_t at = idx(cursor_);
  switch (k) {
    case key::insert: insert_ = !insert_; return Result::kept;
    case key::left: return move_to(cursor_ - 1);
    case key::right: return move_to(cursor_ + 1);
    case key::home: return move_to(0);
    case key::end: return move_to(std::min(text_end(), width - 1));
    case key::ctrl_left: return move_to(word_left());
    case key::ctrl_right: return move_to(word_right());
    case key::backspace:
      if (cursor_ == 0) return Result::refused;
      text_.erase(at - 1, 1);
      text_.push_back(' ');
      --cursor_;
      return Result::edited;
    case key::del:
      text_.erase(at, 1);
      text_.push_back(' ');
      return Result::edited;
    case key::ctrl_end:
      std::fill(text_.begin() + static_cast<std::ptrdiff_t>(at), text_.end(), ' ');
      return Result::edited;
    default: return std::nullopt;
  }
}

LineEdit::Result LineEdit::type(char c) {
  const int width = static_cast<int>(text_.size());
  const std::size_t at = idx(cursor_);
  if (insert_ && cursor_ < width - 1) {
    if (text_.back() != ' ') return Result::refused;
    text_.insert(at, 1, c);
    text_.pop_back();
  } else {
    text_[at] = c;
  }
  if (cursor_ == width - 1) return Result::filled;
  ++cursor_;
  return Result::edited;
}

// A move that goes nowhere is refused.
LineEdit::Result LineEdit::move_to(int to) {
  to = std::clamp(to, 0, static_cast<int>(text_.size()) - 1);
  if (to == cursor_) return Result::refused;
  cursor_ = to;
  return Result::kept;
}

// Just past the last character that is not a blank.
int LineEdit::text_end() const {
  const std::size_t last = text_.find_last_not_of(' ');
  return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
}

// Start of the word before the cursor.
int LineEdit::word_left() const {
  int i = cursor_;
  while (i > 0 && text_[idx(i - 1)] == ' ') --i;
  while (i > 0 && text_[idx(i - 1)] != ' ') --i;
  return i;
}

// Start of the next word, or the end of the text when there is none.
int LineEdit::word_right() const {
  const int n = static_cast<int>(text_.size());
  int i = cursor_;
  while (i < n && text_[idx(i)] != ' ') ++i;
  while (i < n && text_[idx(i)] == ' ') ++i;
  if (i >= n) return std::min(text_end(), n - 1);
  return i;
}

}  // namespace kit
