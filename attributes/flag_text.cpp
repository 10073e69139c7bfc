// SPDX-License-Identifier: MIT
// Flag bytes as the texts of X and dashes the form edits.
#include "attributes/attributes.h"

namespace attributes {

std::string flag_text(std::uint8_t byte) {
  std::string text(8, '-');
  for (std::size_t i = 0; i < 8; ++i)
    if (byte & (1u << i)) text[i] = 'X';
  return text;
}

std::uint8_t flag_byte(std::string_view text) {
  unsigned byte = 0;
  for (std::size_t i = 0; i < 8 && i < text.size(); ++i)
    if (text[i] != '-' && text[i] != ' ') byte |= 1u << i;
  return static_cast<std::uint8_t>(byte);
}

}  // namespace attributes
