// The online and offline attribute form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "kit/ui.h"

namespace attributes {

constexpr std::string_view online_title = " Online  Attributes ";
constexpr std::string_view offline_title = " Offline Attributes ";

// A flag byte as eight characters, bit 0 leftmost: X set, dash clear.
std::string flag_text(std::uint8_t byte);
// Back to a byte: any character but a dash or a blank sets its bit;
// positions past the end count as clear.
std::uint8_t flag_byte(std::string_view text);

void edit_attributes(kit::Ui& ui, catalogue::Catalogue& cat, catalogue::Reporter& reporter,
                     std::size_t disk_index, int first_slot, std::string_view title);

}  // namespace attributes
