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
  AttributeForm(const catalogue::DiskRecord& disk, int first_slot, std::string_view title);
  AttributeForm(const AttributeForm&) = delete;
  AttributeForm& operator=(const AttributeForm&) = delete;

  kit::FormSpec& layout() { return spec_; }
  int first_slot() const { return first_slot_; }
  // Working text of flag byte `byte` (0 A .. 3 D) of `slot` (0..7).
  std::string& text(int slot, int byte) { return texts_[idx(slot)][idx(byte)]; }
  // Working level of line `line` (0 Group .. 3 Upload) of the set on show.
  unsigned& security(int line) { return security_[idx(line)]; }

  // What acceptance writes: all 32 flag bytes from their texts and the four
  // levels on show. Nothing else in the record changes.
  void accept_into(catalogue::DiskRecord& disk) const;

 private:
  static std::size_t idx(int i) { return static_cast<std::size_t>(i); }

  int first_slot_;
  std::array<std::array<std::string, 4>, catalogue::slot_count> texts_;
  std::array<unsigned, 4> security_{};
  kit::FormSpec spec_;
};

// Edits set `first_slot` (0 online, 4 offline) of disk `disk_index`. On
// acceptance the disk table takes the new values and DISKS.DAT is saved;
// quitting leaves the disk and the file as they were.
void edit_attributes(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                     std::size_t disk_index, int first_slot, std::string_view title);

}  // namespace attributes
