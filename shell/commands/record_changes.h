// SPDX-License-Identifier: MIT
// The fields of a record that differ between two versions of it, in words,
// for showing what a command would write without writing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "catalogue/disk_record.h"

namespace shell {

// How a field's bytes are put in words.
enum class Shown {
  number,     // unsigned little-endian
  character,  // one code page 437 character, quoted
  flags,      // four flag bytes in hex
  choice,     // "Yes", "No", or the odd number stored
  name,       // length byte and characters, quoted
  bytes,      // raw, in hex
};

// One named field of a record layout. Offset and width are found from the
// record type's own setters, so the layouts are written down only there.
struct Field {
  std::string label;
  std::size_t offset = 0;
  std::size_t width = 0;
  Shown shown = Shown::bytes;
};

const std::vector<Field>& group_fields();
const std::vector<Field>& area_fields();
const std::vector<Field>& disk_fields();

struct FieldChange {
  std::string field;
  std::string before, after;
  bool operator==(const FieldChange&) const = default;
};

// The field's value in words; texts pass through `utf8` or ASCII glyphs.
std::string show_field(const Field& f, std::span<const std::uint8_t> record, bool utf8);

// Every field whose bytes differ, in layout order, then "other bytes" when
// bytes outside every field differ.
std::vector<FieldChange> changed_fields(const std::vector<Field>& layout, std::span<const std::uint8_t> before,
                                        std::span<const std::uint8_t> after, bool utf8);

// Code page 437 text as the terminal can show it: every byte as its PC
// glyph in a UTF-8 locale, printable ASCII and '?' elsewhere; never a
// control byte.
std::string shown_text(std::string_view cp437, bool utf8);
// Whether the text is printable ASCII alone, which shown_text leaves as it
// is whatever the locale.
bool plain_text(std::string_view text);

}  // namespace shell
