// SPDX-License-Identifier: MIT
// The line of a text or number field as it is edited: a fixed number of
// characters, blank-padded, the cursor on one of them, and Insert's mode.
// It knows nothing of the field: what a typed key becomes is the form's.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kit {

class LineEdit {
 public:
  LineEdit() = default;
  // The cursor on the first character, Insert off.
  explicit LineEdit(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }

  enum class Result {
    refused,  // nothing changed: the key beeps
    kept,     // the cursor or the mode changed, the text did not
    edited,   // the text changed
    filled,   // a character was typed into the last column
  };
  // Insert, the cursor keys, Backspace, Del and Ctrl+End; nothing for
  // another key.
  std::optional<Result> key(int k);
  // A character typed at the cursor: over the one there, or pushed in with
  // Insert on, which never pushes one off the end.
  Result type(char c);

 private:
  Result move_to(int to);
  int text_end() const;
  int word_left() const;
  int word_right() const;

  std::string text_;
  int cursor_ = 0;
  bool insert_ = false;
};

}  // namespace kit
