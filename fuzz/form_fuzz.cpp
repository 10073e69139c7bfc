// SPDX-License-Identifier: MIT
// The data-entry form, laid out as the mount form is, driven by arbitrary
// keys and clicks with arbitrary starting values (DISKS.DAT may hold any
// option value and any drive byte). Input: screen size, colour, starting
// drive, device and options, then events.
// Invariants: no sanitizer report; it reports one of the four ending keys;
// the drive, which has the focus first, holds one upper-case letter or a
// blank, or the stored byte (upper-cased) when none was typed; the
// device never passes its maximum by editing; an option is either left as
// it was or a valid choice; and the screen under the form, and under its
// F9 list, is as it was once the form is gone.
#include <cstdint>

#include "fuzz/kit_events.h"
#include "kit/form.h"
#include "kit/ui.h"

namespace {

const int keys[] = {kit::key::tab,   kit::key::shift_tab, kit::key::up,       kit::key::down,     kit::key::left,
                    kit::key::right, kit::key::home,      kit::key::end,      kit::key::backspace, kit::key::del,
                    kit::key::insert, kit::key::space,    kit::key::f9,       kit::key::f2,       kit::key::alt('f'),
                    kit::key::alt('e'), kit::key::resize, 'a',                'Q',                'y',
                    'N',             '0',                 '7',                '9',                '-',
                    kit::key::enter, kit::key::page_up,   kit::key::ctrl_end, kit::key::ctrl_left, 0x82};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const int rows = 12 + in.byte() % 40;
  const int cols = 40 + in.byte() % 93;
  const bool colour = in.byte() & 1;
  const char stored_drive = static_cast<char>(in.byte());
  std::string drive(1, stored_drive);
  const char upper_drive = stored_drive >= 'a' && stored_drive <= 'z' ? static_cast<char>(stored_drive - 32) : stored_drive;
  unsigned device = in.byte();
  std::uint16_t options[3] = {in.u16(), in.u16(), in.u16()};
  const std::uint16_t options_before[3] = {options[0], options[1], options[2]};

  kit::FormLayout layout;
  layout.height = 12;
  layout.width = 40;
  const std::vector<std::string> yes_no = {"Yes", "No"};
  auto label = [](int line, std::string text) {
    return kit::label_field(line, 20 - static_cast<int>(text.size()), text + ":");
  };
  layout.fields = {
      label(2, "Drive"),  kit::text_field(2, 22, 1, drive, kit::TextFilter::letter_or_blank, true),
      label(3, "Device"), kit::number_field(3, 22, 3, device, 255),
  };
  const char* names[3] = {"Name", "Security", "Flags"};
  for (int i = 0; i < 3; ++i) {
    layout.fields.push_back(label(4 + i, names[i]));
    layout.fields.push_back(kit::choice_field(4 + i, 22, 3, names[i], options[i], yes_no));
  }
  layout.fields.push_back(kit::accept_button(8, 4));
  layout.fields.push_back(kit::quit_button(8, 24));

  kit::testing::ScriptedTerminal term(rows, cols, colour);
  fuzz::script_events(in, term, keys);
  kit::Ui ui(term);
  fuzz::paint_background(ui.screen());
  const kit::Screen before = ui.screen();

  const kit::FormEnd ended = kit::run_form(ui, layout);
  FUZZ_CHECK(static_cast<int>(ended) >= 0 && static_cast<int>(ended) <= 3);
  FUZZ_CHECK(fuzz::restored(before, ui.screen()));
  FUZZ_CHECK(drive.size() == 1);
  FUZZ_CHECK(drive == " " || (drive[0] >= 'A' && drive[0] <= 'Z') || drive[0] == upper_drive);
  FUZZ_CHECK(device <= 255);
  for (int i = 0; i < 3; ++i) FUZZ_CHECK(options[i] == options_before[i] || options[i] < 2);
  return 0;
}
