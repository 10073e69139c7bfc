// SPDX-License-Identifier: MIT
// The menu bar and its pull-downs driven by arbitrary keys, Alt keys, the
// menu key and clicks, on screens from 40 x 12 up. Input: screen size,
// colour, the entry to start from and how the menu was opened, then events.
// Invariants: no sanitizer report; it yields 0 or the code of an entry of a
// pull-down; once it returns, every cell off the bar and the description
// row is as it was, the bar is as drawn with nothing highlighted, and the
// description row is blank.
#include <array>
#include <cstdint>
#include <set>

#include "fuzz/kit_events.h"
#include "kit/menu.h"
#include "kit/ui.h"

namespace {

using kit::MenuEntry;

// Pull-downs of different lengths, hot keys by marker and by capital,
// separators, a repeated hot key, and a bar entry without a pull-down.
constexpr MenuEntry file_items[] = {
    {"\x08Select Groups", {}, 10, "Mark groups as disks"},
    {"", {}, 0, {}},
    {"DOS \x08Shell", {}, 13, "Run the command interpreter"},
    {"e\x08Xit", {}, 27, "Leave"},
};
constexpr MenuEntry disk_items[] = {
    {"Mount A Disk", {}, 100, "Place a disk online"},
    {"Dismount A Disk", {}, 110, "Take a disk offline"},
    {"", {}, 0, {}},
    {"Online Attributes", {}, 120, {}},
    {"Offline Attributes", {}, 130, "A description long enough to reach past the edge of a forty-column screen"},
};
constexpr MenuEntry long_items[] = {
    {"One", {}, 201, {}}, {"Two", {}, 202, {}},   {"Three", {}, 203, {}}, {"Four", {}, 204, {}},
    {"5 five", {}, 205, {}}, {"Six", {}, 206, {}}, {"Seven", {}, 207, {}}, {"Eight", {}, 208, {}},
    {"Nine", {}, 209, {}}, {"Ten", {}, 210, {}},  {"Eleven", {}, 211, {}}, {"Twelve", {}, 212, {}},
};
constexpr MenuEntry bar[] = {
    {" \x08" "File ", file_items, 0, "Groups and the shell"},
    {" \x08" "Disks ", disk_items, 0, {}},
    {" \x08" "Many ", long_items, 0, "More entries than a small screen holds"},
    {" \x08" "About ", {}, 999, "The program"},
};

const int keys[] = {kit::key::up,    kit::key::down,    kit::key::left,   kit::key::right,  kit::key::home,
                    kit::key::end,   kit::key::alt_tap, kit::key::alt('f'), kit::key::alt('d'), kit::key::alt('m'),
                    kit::key::alt('a'), kit::key::alt('x'), 's',         'S',              'x',
                    'm',             'o',               '5',              'q',              kit::key::tab,
                    kit::key::space, kit::key::f9,      kit::key::resize, kit::key::page_down, kit::key::backspace};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const int rows = 12 + in.byte() % 40;
  const int cols = 40 + in.byte() % 93;
  const bool colour = in.byte() & 1;
  const std::uint8_t start = in.byte();
  const int first = start % 4;
  const kit::MenuOpening opening = (start & 0x10) ? kit::MenuOpening::hot_key : kit::MenuOpening::alt_tap;

  kit::testing::ScriptedTerminal term(rows, cols, colour);
  fuzz::script_events(in, term, keys);
  kit::Ui ui(term);
  fuzz::paint_background(ui.screen());
  kit::draw_menu_bar(ui, bar);
  const kit::Screen before = ui.screen();

  std::set<int> codes = {0};
  for (const MenuEntry& e : bar) {
    if (e.items.empty()) codes.insert(e.code);
    for (const MenuEntry& item : e.items)
      if (!item.text.empty()) codes.insert(item.code);
  }

  const int code = kit::run_menu(ui, bar, first, opening);
  FUZZ_CHECK(codes.count(code) == 1);
  const kit::Screen& after = ui.screen();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (r == kit::description_row(after)) {
        FUZZ_CHECK(after.at(r, c).ch == ' ');
      } else {
        FUZZ_CHECK(after.at(r, c) == before.at(r, c));
      }
    }
  return 0;
}
