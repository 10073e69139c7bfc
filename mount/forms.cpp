// SPDX-License-Identifier: MIT
// The mount and dismount forms.
#include <functional>
#include <string>
#include <vector>

#include "kit/form.h"
#include "mount/mount.h"

namespace mount {

using catalogue::DiskRecord;

namespace {

constexpr int colon_column = 20;
constexpr int value_column = 22;
const std::vector<std::string> yes_no = {"Yes", "No"};

kit::FormField label_field(int line, const std::string& label) {
  kit::FormField f;
  f.kind = kit::FieldKind::label;
  f.line = line;
  f.col = colon_column - static_cast<int>(label.size());
  f.text = label + ":";
  return f;
}

kit::FormField choice_field(int line, const std::string& label, std::uint16_t* value) {
  kit::FormField f;
  f.kind = kit::FieldKind::choice;
  f.line = line;
  f.col = value_column;
  f.width = 3;
  f.text = label;
  f.choice_value = value;
  f.choices = yes_no;
  return f;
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
  void add_fields(std::vector<kit::FormField>& fields, int first_line) {
    fields.push_back(label_field(first_line, "Name"));
    fields.push_back(choice_field(first_line, "Name", &names));
    fields.push_back(label_field(first_line + 1, "Security"));
    fields.push_back(choice_field(first_line + 1, "Security", &security));
    fields.push_back(label_field(first_line + 2, "Flags"));
    fields.push_back(choice_field(first_line + 2, "Flags", &flags));
  }
};

// The area under the main window and its shadow.
kit::Rect main_window_area(const kit::Ui& ui) {
  return kit::Rect{3, 3, ui.last_row() - 5 + 1, ui.last_column() - 5 + 1};
}

// Runs the form over the main window with the disk's label on the line
// above it; returns the index of the ending key.
int run_over_main_window(kit::Ui& ui, kit::FormSpec& layout, const std::string& label,
                         const std::function<void()>& copy_back) {
  kit::SavedArea under(ui.screen(), main_window_area(ui));
  const kit::Rect at = kit::form_rect(ui, layout);
  if (label.size() > 8)
    ui.screen().text(at.top - 1, at.left, std::string_view(label).substr(8), ui.screen_attrs.normal);
  const int ended = kit::run_form(ui, layout);
  copy_back();
  under.restore(ui.screen());
  return ended;
}

}  // namespace

void mount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                std::size_t disk_index) {
  if (disk_index >= cat.disks.size() || disk_index >= cat.groups.size()) return;
  DiskRecord& disk = cat.disks[disk_index];

  std::string drive = disk.drive() == ' ' ? std::string() : std::string(1, static_cast<char>(disk.drive()));
  unsigned device = disk.device();
  Options options(disk);

  kit::FormSpec layout;
  layout.height = 12;
  layout.width = 40;
  layout.fields.push_back(label_field(2, "Drive"));
  kit::FormField drive_field;
  drive_field.kind = kit::FieldKind::text;
  drive_field.line = 2;
  drive_field.col = value_column;
  drive_field.width = 1;
  drive_field.text = "Drive";
  drive_field.text_value = &drive;
  drive_field.filter = kit::TextFilter::letter_or_blank;
  drive_field.upper_case = true;
  layout.fields.push_back(drive_field);
  layout.fields.push_back(label_field(3, "Device"));
  kit::FormField device_field;
  device_field.kind = kit::FieldKind::number;
  device_field.line = 3;
  device_field.col = value_column;
  device_field.width = 3;
  device_field.text = "Device";
  device_field.number_value = &device;
  device_field.max_value = 255;
  layout.fields.push_back(device_field);
  options.add_fields(layout.fields, 4);
  layout.fields.push_back(kit::accept_button(8, 4));
  layout.fields.push_back(kit::quit_button(8, 24));

  // Whatever ended the form, what was typed stays in the disk record.
  const int ended = run_over_main_window(ui, layout, cat.groups[disk_index].label, [&] {
    // The field holds the letter upper-cased (or a blank) once it had the focus.
    const std::uint8_t d = drive.empty() ? ' ' : static_cast<std::uint8_t>(drive[0]);
    disk.set_drive(d);
    disk.set_device(static_cast<std::uint8_t>(device > 255 ? 255 : device));
    options.store(disk);
  });
  if (!kit::form_accepted(ended)) return;
  ConsoleReporter failures(ui);
  apply_mount(cat, reporter, disk_index, failures);
}

void dismount_disk(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                   std::size_t disk_index) {
  if (disk_index >= cat.disks.size() || disk_index >= cat.groups.size()) return;
  DiskRecord& disk = cat.disks[disk_index];
  Options options(disk);

  kit::FormSpec layout;
  layout.height = 10;
  layout.width = 40;
  options.add_fields(layout.fields, 2);
  layout.fields.push_back(kit::accept_button(6, 4));
  layout.fields.push_back(kit::quit_button(6, 24));

  const int ended =
      run_over_main_window(ui, layout, cat.groups[disk_index].label, [&] { options.store(disk); });
  if (!kit::form_accepted(ended)) return;
  ConsoleReporter failures(ui);
  apply_dismount(cat, reporter, disk_index, failures);
}

}  // namespace mount
