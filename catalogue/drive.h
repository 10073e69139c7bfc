// SPDX-License-Identifier: MIT
// The drive a disk goes online in: one letter, always upper case, or none.
// The mount form, the command line and the file work all take it from here,
// so a drive reads the same wherever it was typed or stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catalogue {

class Drive {
 public:
  // A blank in DISKS.DAT and on the form.
  static constexpr std::uint8_t none_byte = ' ';

  constexpr Drive() = default;  // none

  // A byte as DISKS.DAT holds it or a key gives it: a letter of either
  // case is that letter; anything else is no drive.
  static constexpr Drive of_byte(std::uint8_t b) {
    if (b >= 'a' && b <= 'z') return Drive(static_cast<std::uint8_t>(b - 'a' + 'A'));
    if (b >= 'A' && b <= 'Z') return Drive(b);
    return Drive();
  }
  // Text as typed: empty or one blank is none, one letter that letter;
  // nullopt for anything else.
  static constexpr std::optional<Drive> parse(std::string_view text) {
    if (text.empty() || text == " ") return Drive();
    if (text.size() != 1) return std::nullopt;
    const Drive d = of_byte(static_cast<std::uint8_t>(text[0]));
    if (d.none()) return std::nullopt;
    return d;
  }

  constexpr bool none() const { return letter_ == none_byte; }
  // The letter, or a blank for none: what DISKS.DAT, the label and a
  // path's first character get.
  constexpr std::uint8_t byte() const { return letter_; }
  // The letter alone, empty for none: the form's text.
  std::string text() const { return none() ? std::string() : std::string(1, static_cast<char>(letter_)); }

  constexpr bool operator==(const Drive&) const = default;

 private:
  constexpr explicit Drive(std::uint8_t letter) : letter_(letter) {}
  std::uint8_t letter_ = none_byte;
};

}  // namespace catalogue
