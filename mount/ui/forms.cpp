// SPDX-License-Identifier: MIT
// The mount and dismount forms.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mount/journal.h"
#include "kit/form.h"
#include "kit/message_box.h"
#include "kit/window.h"
#include "mount/ui/mount_ui.h"

namespace mount {

using catalogue::DiskRecord;

namespace {

constexpr int colon_column = 20;
constexpr int value_column = 22;
const std::vector<std::string> yes_no = {"Yes", "No"};

// A label with its colon in the colon column.
constexpr std::string_view drive_moves_on = "A drive letter moves on to Device";

kit::FormField label(int line, const std::string& text) {
  return kit::label_field(line, colon_column - static_cast<int>(text.size()), text + ":");
}

kit::FormField yes_no_field(int line, const std::string& label_text, std::uint16_t& value) {
  return kit::choice_field(line, value_column, 3, label_text, value, yes_no);
}

// The three options as the form edits them. A stored value other than 0
// or 1 acts as "No"; the form shows it as "No" and keeps it until a key
// selects a choice.
struct Options {
  std::uint16_t names, security, flags;

  explicit Options(const DiskRecord& d)
      : names(d.change_names()), security(d.change_security()), flags(d.change_flags()) {}
  void store(DiskRecord& d) const {
    d.set_change_names(names);
    d.set_change_security(security);
    d.set_change_flags(flags);
  }
  // The three lines from `first_line` on.
  std::vector<kit::FormField> fields(int first_line) {
    return {
        label(first_line, "Name"),         yes_no_field(first_line, "Name", names),
        label(first_line + 1, "Security"), yes_no_field(first_line + 1, "Security", security),
        label(first_line + 2, "Flags"),    yes_no_field(first_line + 2, "Flags", flags),
    };
  }
};

// Runs the form over the main window with the disk's label on the line
// above it; `copy_back` puts the values into the disk record when it was
// accepted. Returns how it ended.
kit::FormEnd run_over_main_window(kit::Ui& ui, kit::FormLayout& layout, const std::string& label,
                         const std::function<void()>& copy_back) {
  kit::SavedArea under(ui.screen(), kit::with_shadow(kit::main_window_rect(ui)));
  const kit::Rect at = kit::form_rect(ui, layout);
  if (label.size() > 8)
    ui.screen().text(at.top - 1, at.left, std::string_view(label).substr(8), ui.screen_attrs.normal);
  const kit::FormEnd ended = kit::run_form(ui, layout);
  // A form left with Esc leaves the disk as it was.
  if (kit::form_accepted(ended)) copy_back();
  under.restore(ui.screen());
  return ended;
}

// The result for the bottom row, which it fills from column 1, the last
// column blank; where not one character of the name fits there, in a
// message box instead, and the row keeps its keys.
std::string fitted_result(kit::Ui& ui, const catalogue::Catalogue& cat, std::size_t disk_index, bool mounting,
                          std::size_t rewritten) {
  const int cols = ui.screen().cols();
  const std::string line =
      result_text(cat, disk_index, mounting, rewritten, static_cast<std::size_t>(cols > 2 ? cols - 2 : 0));
  if (line.empty()) kit::message_box(ui, result_text(cat, disk_index, mounting, rewritten));
  return line;
}

// The accepted form's mount or dismount, one transaction under the BBS
// lock. Returns what it did (result_text), or nothing when it failed: what
// failed changed no file, and so the disk is put back as it was. The
// failure is told once the lock is let go, as its box waits on a person.
std::string run_step(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter, std::size_t disk_index,
                     catalogue::Reporter& bbs_failures, const DiskRecord& before, Direction d) {
  const bool mounting = d == Direction::mount;
  std::size_t rewritten = 0;
  const bbs::Status s = apply_step(cat, disk_index, d, false, &rewritten);
  if (!s.failed()) return fitted_result(ui, cat, disk_index, mounting, rewritten);
  cat.entries[disk_index].disk = before;
  (told_as_catalogues(s.failure()) ? reporter : bbs_failures).report(s.failure());
  return {};
}

}  // namespace

std::string mount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                       std::size_t disk_index, catalogue::Reporter& bbs_failures) {
  if (disk_index >= cat.entries.size()) return {};
  DiskRecord& disk = cat.entries[disk_index].disk;

  std::string drive = disk.drive().text();
  unsigned device = disk.device();
  Options options(disk);

  kit::FormLayout layout;
  layout.height = 12;
  layout.width = 40;
  layout.fields = {
      // Said before the first letter is typed: the Drive field takes one
      // and goes on, so a Tab after it would skip Device.
      kit::label_field(1, (40 - static_cast<int>(drive_moves_on.size())) / 2, std::string(drive_moves_on)),
      label(2, "Drive"),  kit::text_field(2, value_column, 1, drive, kit::TextFilter::letter_or_blank, true),
      label(3, "Device"), kit::number_field(3, value_column, 3, device, 255),
  };
  for (kit::FormField& f : options.fields(4)) layout.fields.push_back(std::move(f));
  layout.fields.push_back(kit::accept_button(8, 4));
  layout.fields.push_back(kit::quit_button(8, 24));

  const DiskRecord before = disk;
  const kit::FormEnd ended = run_over_main_window(ui, layout, label_of(cat.entries[disk_index].group), [&] {
    // The field lets through a letter or a blank alone.
    disk.set_drive(catalogue::Drive::parse(drive).value_or(catalogue::Drive()));
    disk.set_device(static_cast<std::uint8_t>(device > 255 ? 255 : device));
    options.store(disk);
  });
  if (!kit::form_accepted(ended)) return {};
  return run_step(ui, cat, reporter, disk_index, bbs_failures, before, Direction::mount);
}

std::string dismount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                          std::size_t disk_index, catalogue::Reporter& bbs_failures) {
  if (disk_index >= cat.entries.size()) return {};
  DiskRecord& disk = cat.entries[disk_index].disk;
  Options options(disk);

  kit::FormLayout layout;
  layout.height = 10;
  layout.width = 40;
  layout.fields = options.fields(2);
  layout.fields.push_back(kit::accept_button(6, 4));
  layout.fields.push_back(kit::quit_button(6, 24));

  const DiskRecord before = disk;
  const kit::FormEnd ended =
      run_over_main_window(ui, layout, label_of(cat.entries[disk_index].group), [&] { options.store(disk); });
  if (!kit::form_accepted(ended)) return {};
  return run_step(ui, cat, reporter, disk_index, bbs_failures, before, Direction::dismount);
}

}  // namespace mount
