// SPDX-License-Identifier: MIT
#include "shell/commands/record_changes.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cp437/cp437.h"

namespace shell {

namespace {

// Finds where the fields of a record lie by calling the record types' setters on blank records,
// then compares two byte images of one record through the resulting table. The three make
// functions build the tables, which the accessors keep from their first call on. changed_fields
// walks a table in order, so the order of the entries is the order in which changes are reported,
// and show_field puts both values of a differing field in words. Stretches without a setter are
// worked out from the fields beside them.
constexpr std::uint16_t all16 = 0xFFFF;
// These values have no zero byte, because probe sees a byte only if it differs from zero. With
// 0x00FF a two-byte field would be found one byte wide.
constexpr std::uint8_t all8 = 0xFF;
constexpr bbs::FlagBytes all_flags = {0xFF, 0xFF, 0xFF, 0xFF};

// The bytes that `set` changes in a zero record are the field's.
template <class Rec, class Set>
Field probe(std::string label, Shown shown, Set set) {
  const Rec zero;
  Rec r;
  set(r);
  // Rec::size stands for "nothing changed yet": a setter that changes no byte gives a field of
  // width 0 instead of a wrapped-around one.
  std::size_t first = Rec::size, last = 0;
  for (std::size_t i = 0; i < Rec::size; ++i)
    if (r.bytes()[i] != zero.bytes()[i]) {
      first = std::min(first, i);
      last = i;
    }
  // If bytes 31 and 32 changed, first is 31 and last is 32, so the width is 2. Unchanged bytes
  // between the two ends count as part of the field.
  return Field{std::move(label), first, first == Rec::size ? 0 : last - first + 1, shown};
}

// Length byte and every character place of a name.
template <class Rec>
Field name_field() {
  // The places are filled up to the capacity, not to a length, so bytes stored behind the visible
  // name belong to the field and a change there is noticed.
  return probe<Rec>("name", Shown::name, [](Rec& r) {
    r.set_name_length(all8);
    for (std::size_t i = 1; i <= Rec::name_capacity; ++i) r.set_name_char(i, all8);
  });
}

std::vector<Field> make_group_fields() {
  using G = bbs::GroupRecord;
  // The lead word and the tail have no setters: they lie around the rest.
  std::vector<Field> f = {
      name_field<G>(),
      probe<G>("security", Shown::number, [](G& g) { g.set_security(all16); }),
      probe<G>("flags", Shown::flags, [](G& g) { g.set_flags(all_flags); }),
      probe<G>("aux flags", Shown::flags, [](G& g) { g.set_aux_flags(all_flags); }),
  };
  // Holds while "aux flags" is the last entry: what follows its end, up to the record's size,
  // becomes the trailing bytes.
  const std::size_t tail = f.back().offset + f.back().width;
  // f.front() is still the name when this entry is built, so the name's offset gives the width of
  // the lead word.
  f.insert(f.begin(), Field{"lead word", 0, f.front().offset, Shown::number});
  f.push_back(Field{"trailing bytes", tail, G::size - tail, Shown::bytes});
  return f;
}

// No entry is made here for bytes without a field. If they differ, changed_fields counts them as
// "other bytes".
std::vector<Field> make_area_fields() {
  using A = bbs::AreaRecord;
  std::vector<Field> f = {
      name_field<A>(),
      probe<A>("drive", Shown::character, [](A& a) { a.set_drive(all8); }),
      probe<A>("group", Shown::number, [](A& a) { a.set_group(all16); }),
  };
  const struct {
    bbs::Access access;
    const char* name;
  } accesses[] = {{bbs::Access::upload, "upload"}, {bbs::Access::download, "download"}, {bbs::Access::list, "list"}};
  for (const auto& a : accesses) {
    const std::string n = a.name;
    const bbs::Access access = a.access;
    // Capturing the loop's variables by reference works because probe calls the setter before it
    // returns.
    f.push_back(probe<A>(n + " security", Shown::number, [&](A& r) { r.set_security(access, all16); }));
    f.push_back(probe<A>(n + " flags", Shown::flags, [&](A& r) { r.set_flags(access, all_flags); }));
    f.push_back(probe<A>(n + " aux flags", Shown::flags, [&](A& r) { r.set_aux_flags(access, all_flags); }));
  }
  // The setter counts from 0 and the label from 1: index 0 is shown as "alt group 1".
  for (int i = 0; i < 3; ++i)
    f.push_back(probe<A>("alt group " + std::to_string(i + 1), Shown::number,
                         [&](A& r) { r.set_alt_group(i, all16); }));
  f.push_back(probe<A>("device", Shown::number, [](A& a) { a.set_device(all8); }));
  return f;
}

std::vector<Field> make_disk_fields() {
  using D = catalogue::DiskRecord;
  auto slot_name = [](catalogue::Slot slot) {
    // Indexed by the number of slot.access, so the order of these words must follow the order of
    // that enumeration.
    static const char* const accesses[] = {"Group", "Download", "List", "Upload"};
    return std::string(slot.set == catalogue::AttributeSet::online ? "online " : "offline ") +
           accesses[static_cast<std::size_t>(slot.access)];
  };
  std::vector<Field> f = {
      probe<D>("group number", Shown::number, [](D& d) { d.set_group_number(all16); }),
      probe<D>("drive", Shown::character, [](D& d) { d.set_drive_byte(all8); }),
      probe<D>("device", Shown::number, [](D& d) { d.set_device(all8); }),
  };
  // Three loops instead of one keep the securities of all slots together in the report, then the
  // flags, then the aux flags.
  for (const catalogue::Slot s : catalogue::all_slots)
    f.push_back(probe<D>(slot_name(s) + " security", Shown::number, [&](D& d) { d.set_security(s, all16); }));
  for (const catalogue::Slot s : catalogue::all_slots)
    f.push_back(probe<D>(slot_name(s) + " flags", Shown::flags, [&](D& d) { d.set_flags(s, all_flags); }));
  for (const catalogue::Slot s : catalogue::all_slots)
    f.push_back(probe<D>(slot_name(s) + " aux flags", Shown::flags, [&](D& d) { d.set_aux_flags(s, all_flags); }));
  f.push_back(probe<D>("change names", Shown::choice, [](D& d) { d.set_change_names(all16); }));
  f.push_back(probe<D>("change security", Shown::choice, [](D& d) { d.set_change_security(all16); }));
  f.push_back(probe<D>("change flags", Shown::choice, [](D& d) { d.set_change_flags(all16); }));
  const std::size_t tail = f.back().offset + f.back().width;
  f.push_back(Field{"reserved", tail, D::size - tail, Shown::bytes});
  return f;
}

std::string hex_bytes(std::span<const std::uint8_t> b) {
  std::string out;
  // Room for two digits and the terminating null.
  char buf[4];
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(b[i]));
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

std::string quoted(std::string_view text, bool utf8) { return "\"" + shown_text(text, utf8) + "\""; }

}  // namespace

const std::vector<Field>& group_fields() {
  static const std::vector<Field> f = make_group_fields();
  return f;
}
const std::vector<Field>& area_fields() {
  static const std::vector<Field> f = make_area_fields();
  return f;
}
const std::vector<Field>& disk_fields() {
  static const std::vector<Field> f = make_disk_fields();
  return f;
}

std::string shown_text(std::string_view text, bool utf8) {
  return utf8 ? cp437::to_utf8(text) : cp437::to_ascii(text);
}

bool plain_text(std::string_view text) {
  // A byte from 0x80 up fails whether char is signed (it is negative) or unsigned (it is above
  // 0x7E). An empty text counts as plain.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The record must reach to the end of the field, since subspan does not check it.
std::string show_field(const Field& f, std::span<const std::uint8_t> record, bool utf8) {
  const auto b = record.subspan(f.offset, f.width);
  std::uint32_t number = 0;
  // Goes from the last byte to the first, the lowest: bytes 2C 01 give 1, then 1 * 256 + 44 = 300.
  // Only the number and choice cases use the result.
  for (std::size_t i = b.size(); i-- > 0;) number = (number << 8) | b[i];
  switch (f.shown) {
    case Shown::number: return std::to_string(number);
    case Shown::character:
      return "'" + shown_text(std::string_view(reinterpret_cast<const char*>(b.data()), 1), utf8) + "'";
    case Shown::flags: return hex_bytes(b);
    case Shown::choice:
      return number == catalogue::choice_yes ? "Yes"
             : number == catalogue::choice_no ? "No"
                                              : std::to_string(number) + " (No)";
    case Shown::name: {
      // The stored length is capped at the places the field has, so a length byte of 255 does not
      // read into the next field.
      const std::size_t length = std::min<std::size_t>(b[0], b.size() - 1);
      return quoted(std::string_view(reinterpret_cast<const char*>(b.data()) + 1, length), utf8);
    }
    case Shown::bytes: break;
  }
  return hex_bytes(b);
}

// Both images must have the same size: indexes taken from `before` are used on `after` too.
std::vector<FieldChange> changed_fields(const std::vector<Field>& layout, std::span<const std::uint8_t> before,
                                        std::span<const std::uint8_t> after, bool utf8) {
  std::vector<FieldChange> out;
  std::vector<bool> covered(before.size(), false);
  for (const Field& f : layout) {
    // Marked before the comparison, so that fields left equal are covered as well.
    std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(f.offset), f.width, true);
    if (std::equal(before.begin() + static_cast<std::ptrdiff_t>(f.offset),
                   before.begin() + static_cast<std::ptrdiff_t>(f.offset + f.width),
                   after.begin() + static_cast<std::ptrdiff_t>(f.offset)))
      continue;
    FieldChange c{f.label, show_field(f, before, utf8), show_field(f, after, utf8)};
    // The same visible name over different bytes past its length.
    if (f.shown == Shown::name && c.before == c.after) c.after += " (bytes past the name)";
    out.push_back(std::move(c));
  }
  std::size_t other = 0;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (!covered[i] && before[i] != after[i]) ++other;
  if (other) out.push_back({"other bytes", std::to_string(other) + " bytes", "changed"});
  return out;
}

}  // namespace shell
