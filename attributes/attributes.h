// SPDX-License-Identifier: MIT
// The online and offline attribute form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "kit/form.h"
#include "kit/ui.h"

namespace attributes {

constexpr std::string_view online_title = " Online  Attributes ";
constexpr std::string_view offline_title = " Offline Attributes ";

// The window title of the form over a set.
constexpr std::string_view set_title(catalogue::AttributeSet set) {
  return set == catalogue::AttributeSet::online ? online_title : offline_title;
}

// A flag byte as eight characters, bit 0 leftmost: X set, dash clear.
std::string flag_text(std::uint8_t byte);
// Back to a byte: any character but a dash or a blank sets its bit;
// positions past the end count as clear.
std::uint8_t flag_byte(std::string_view text);

// The form over one set of one disk. It holds the flag texts of all eight
// slots (the four on show are edited, the others carried) and the security
// levels of the four on show; the fields of `layout()` point into them, so the
// object stays where it was built.
class AttributeForm {
 public:
  AttributeForm(const catalogue::DiskRecord& disk, catalogue::AttributeSet set);
  AttributeForm(const AttributeForm&) = delete;
  AttributeForm& operator=(const AttributeForm&) = delete;

  kit::FormLayout& layout() { return layout_; }
  catalogue::AttributeSet set() const { return set_; }
  // Working text of flag byte `byte` (0 A .. 3 D) of `slot`, of either set.
  std::string& text(catalogue::Slot slot, int byte) { return texts_[slot.index()][idx(byte)]; }
  // Working level of an access of the set on show.
  unsigned& security(catalogue::Access access) { return security_[static_cast<std::size_t>(access)]; }

  // What acceptance writes: all 32 flag bytes from their texts and the four
  // levels on show. Nothing else in the record changes.
  void accept_into(catalogue::DiskRecord& disk) const;

 private:
  static std::size_t idx(int i) { return static_cast<std::size_t>(i); }

  catalogue::AttributeSet set_;
  std::array<std::array<std::string, 4>, catalogue::slot_count> texts_;
  std::array<unsigned, 4> security_{};
  kit::FormLayout layout_;
};

// Edits one set of disk `disk_index` in a form titled set_title(set). On
// acceptance the disk table takes the new values and DISKS.DAT is saved;
// quitting leaves the disk and the file as they were.
void edit_attributes(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                     std::size_t disk_index, catalogue::AttributeSet set);

}  // namespace attributes
