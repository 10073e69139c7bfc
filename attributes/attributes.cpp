// SPDX-License-Identifier: MIT
// The online and offline attribute form.
#include "attributes/attributes.h"


namespace attributes {

namespace {

constexpr int form_height = 13, form_width = 61;
constexpr int heading_line = 2;
constexpr int first_access_line = 4;
constexpr int label_col = 3;
constexpr int security_col = 14, security_width = 5;
constexpr int flag_cols[4] = {22, 31, 40, 49};
constexpr int flag_width = 8;
constexpr int button_line = 9, accept_col = 14, quit_col = 34;

constexpr const char* heading = "Name       Secur   A Flags  B Flags  C Flags  D Flags ";
constexpr const char* access_names[4] = {"Group:", "Download:", "List:", "Upload:"};

}  // namespace

AttributeForm::AttributeForm(const catalogue::DiskRecord& disk, catalogue::AttributeSet set) : set_(set) {
  for (const catalogue::Slot slot : catalogue::all_slots) {
    const catalogue::FlagBytes bytes = disk.flags(slot);
    for (int j = 0; j < 4; ++j) text(slot, j) = flag_text(bytes[idx(j)]);
  }
  for (const catalogue::Access access : catalogue::accesses)
    security(access) = disk.security(catalogue::Slot{set, access});

  layout_.height = form_height;
  layout_.width = form_width;
  layout_.title = std::string(set_title(set));
  layout_.help = kit::KeyHelp::flag_form;
  layout_.fields.push_back(kit::label_field(heading_line, label_col, heading));
  // Line by line: the access name, its level, then flags A to D; the focus
  // follows this order.
  for (int line = 0; line < 4; ++line) {
    const catalogue::Access access = catalogue::accesses[line];
    const int row = first_access_line + line;
    layout_.fields.push_back(kit::label_field(row, label_col, access_names[line]));
    layout_.fields.push_back(kit::number_field(row, security_col, security_width, security(access), 65535));
    for (int j = 0; j < 4; ++j)
      layout_.fields.push_back(kit::text_field(row, flag_cols[j], flag_width, text(catalogue::Slot{set, access}, j),
                                             kit::TextFilter::printable, true));
  }
  layout_.fields.push_back(kit::accept_button(button_line, accept_col));
  layout_.fields.push_back(kit::quit_button(button_line, quit_col));
}

void AttributeForm::accept_into(catalogue::DiskRecord& disk) const {
  // Every slot is rebuilt; those not on show come back from unchanged texts.
  for (const catalogue::Slot slot : catalogue::all_slots) {
    catalogue::FlagBytes bytes{};
    for (int j = 0; j < 4; ++j) bytes[idx(j)] = flag_byte(texts_[slot.index()][idx(j)]);
    disk.set_flags(slot, bytes);
  }
  for (const catalogue::Access access : catalogue::accesses)
    disk.set_security(catalogue::Slot{set_, access},
                      static_cast<std::uint16_t>(security_[static_cast<std::size_t>(access)] & 0xFFFFu));
}

void edit_attributes(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                     std::size_t disk_index, catalogue::AttributeSet set) {
  if (disk_index >= cat.entries.size()) return;

  AttributeForm form(cat.entries[disk_index].disk, set);
  // The levels are edited as working copies too, so quitting leaves the
  // disk exactly as it was.
  if (!kit::form_accepted(kit::run_form(ui, form.layout()))) return;
  form.accept_into(cat.entries[disk_index].disk);
  catalogue::reported(save_disks(cat), reporter);
}

}  // namespace attributes
