// SPDX-License-Identifier: MIT
// The pick list, plain and marking, driven by arbitrary keys, wheel notches, clicks and
// resizes on screens from 40 x 12 up. Input: screen size, list options and
// items, then one event per byte (some take the next bytes as a position).
// Invariants: no sanitizer report; it returns 0 or the number of a line;
// a mark is only ever switched, and only by Space or a left click in the
// marking form;
// while it runs nothing outside its window and shadow changes; and once
// it returns the screen is as it was before it opened.
#include <cstdint>

#include "fuzz/kit_events.h"
#include "kit/pick_list.h"
#include "kit/testing/scripted_terminal.h"
#include "kit/ui.h"

namespace {

const int keys[] = {kit::key::up,     kit::key::down,      kit::key::page_up, kit::key::page_down,
                    kit::key::home,   kit::key::end,       kit::key::space,   kit::key::space,
                    kit::key::tab,    kit::key::f9,        kit::key::alt('x'), kit::key::resize,
                    kit::key::left,   kit::key::right,     'a',               'Z',
                    kit::key::backspace, kit::key::shift_tab, kit::key::f2,   kit::key::alt_tap,
                    kit::key::wheel_up, kit::key::wheel_down};
constexpr int key_count = static_cast<int>(sizeof keys / sizeof keys[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const int rows = 12 + in.byte() % 40;
  const int cols = 40 + in.byte() % 93;
  const bool colour = in.byte() & 1;
  kit::PickListOptions options;
  const std::uint8_t shape = in.byte();
  options.marking = shape & 1;
  options.row = (shape & 2) ? -1 : in.byte() % rows;
  options.col = (shape & 4) ? -1 : in.byte() % cols;
  options.max_visible = 1 + in.byte() % 20;
  options.first = in.byte() % 48;
  options.title = std::string(in.byte() % 30, 'T');

  const int count = in.byte() % 40;
  std::vector<std::uint16_t> marks(static_cast<std::size_t>(count));
  std::vector<kit::PickItem> items;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t b = in.byte();
    std::string text(static_cast<std::size_t>(b % 70), static_cast<char>('A' + i % 26));
    marks[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(b >> 6);  // 0..3
    items.push_back(kit::PickItem{text, (b & 0x20) ? &marks[static_cast<std::size_t>(i)] : nullptr});
  }
  const std::vector<std::uint16_t> marks_before = marks;

  kit::testing::ScriptedTerminal term(rows, cols, colour);
  fuzz::Input events = in;
  // Counted over every byte, positions too: enough to say that none came.
  int spaces = 0, left_clicks = 0;
  while (!events.empty()) {
    const std::uint8_t b = events.byte();
    if (b < 0xC0 && keys[b % key_count] == kit::key::space) ++spaces;
    if (b >= 0xC0 && b < 0xE0) ++left_clicks;
  }
  fuzz::script_events(in, term, keys);

  kit::Ui ui(term);
  fuzz::paint_background(ui.screen());
  const kit::Screen before = ui.screen();

  // The list's window, with its shadow, lies within the box that bounds all
  // the cells changed in the first frame; later frames stay inside it.
  bool first_frame = true;
  int top = rows, left = cols, bottom = -1, right = -1;
  term.on_wait = [&](const kit::Screen& frame, int) {
    FUZZ_CHECK(frame.rows() == rows && frame.cols() == cols);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        if (frame.at(r, c) == before.at(r, c)) continue;
        if (first_frame) {
          top = std::min(top, r), left = std::min(left, c);
          bottom = std::max(bottom, r), right = std::max(right, c);
        } else {
          FUZZ_CHECK(r >= top && r <= bottom && c >= left && c <= right);
        }
      }
    first_frame = false;
  };

  const int chosen = kit::pick_list(ui, items, options);
  FUZZ_CHECK(chosen >= 0 && chosen <= count);
  FUZZ_CHECK(fuzz::restored(before, ui.screen()));
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i] == marks_before[i]) continue;
    FUZZ_CHECK(options.marking && items[i].mark && (spaces > 0 || left_clicks > 0));
    FUZZ_CHECK(marks[i] == 0 || marks[i] == 1);
  }
  if (count == 0) FUZZ_CHECK(term.consumed() == 0);
  return 0;
}
