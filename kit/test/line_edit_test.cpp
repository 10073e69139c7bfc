// SPDX-License-Identifier: MIT
// The line of a text or number field under each editing key.
#include "kit/line_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/event.h"

namespace kit {
namespace {

using Result = LineEdit::Result;

// An editing key, else the character typed.
Result press(LineEdit& line, int k) {
  if (const auto r = line.key(k)) return *r;
  return line.type(static_cast<char>(k));
}

TEST(LineEdit, EachKeyLeavesTheTextTheCursorAndItsResult) {
  struct Case {
    const char* what;
    std::string start;
    std::vector<int> keys;
    std::string text;
    int cursor;
    Result last;
  };
  const Case cases[] = {
      {"typing overwrites", "abcd", {'x', 'y'}, "xycd", 2, Result::edited},
      {"the last column fills", "ab", {'x', 'y'}, "xy", 1, Result::filled},
      {"Insert pushes right", "ab  ", {key::insert, 'x'}, "xab ", 1, Result::edited},
      {"Insert pushes nothing off", "abcd", {key::insert, 'x'}, "abcd", 0, Result::refused},
      {"Insert at the last column overwrites", "ab", {key::end, key::insert, 'x'}, "ax", 1, Result::filled},
      {"Backspace at the start", "abc", {key::backspace}, "abc", 0, Result::refused},
      {"Backspace", "abc", {key::right, key::right, key::backspace}, "ac ", 1, Result::edited},
      {"Del", "abc", {key::right, key::del}, "ac ", 1, Result::edited},
      {"Ctrl+End", "abcd", {key::right, key::ctrl_end}, "a   ", 1, Result::edited},
      {"Left at the start", "abc", {key::left}, "abc", 0, Result::refused},
      {"End stops after the text", "ab    ", {key::end}, "ab    ", 2, Result::kept},
      {"End in a full line", "abc", {key::end}, "abc", 2, Result::kept},
      {"Ctrl+Right to the next word", "ab cd ", {key::ctrl_right}, "ab cd ", 3, Result::kept},
      {"Ctrl+Right past the last word", "ab cd ", {key::ctrl_right, key::ctrl_right}, "ab cd ", 5, Result::kept},
      {"Ctrl+Left to the word's start", "ab cd ", {key::end, key::ctrl_left}, "ab cd ", 3, Result::kept},
      {"Home", "abc", {key::right, key::home}, "abc", 0, Result::kept},
  };
  for (const Case& c : cases) {
    LineEdit line(c.start);
    Result last = Result::refused;
    for (const int k : c.keys) last = press(line, k);
    EXPECT_EQ(line.text(), c.text) << c.what;
    EXPECT_EQ(line.cursor(), c.cursor) << c.what;
    EXPECT_EQ(last, c.last) << c.what;
  }
  // Another key is the form's.
  LineEdit line("ab");
  EXPECT_FALSE(line.key(key::f9).has_value());
  EXPECT_FALSE(line.key('a').has_value());
}

}  // namespace
}  // namespace kit
