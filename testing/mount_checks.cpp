// SPDX-License-Identifier: MIT
#include "testing/mount_checks.h"

#include "catalogue/catalogue.h"

namespace testing_support {

namespace {

using catalogue::AttributeSet;

constexpr AttributeSet set_of(bool mount) { return mount ? AttributeSet::online : AttributeSet::offline; }

struct AccessPair {
  bbs::Access record;
  catalogue::Access disk;
  const char* name;
};
constexpr AccessPair area_accesses[] = {{bbs::Access::download, catalogue::Access::download, "download"},
                                        {bbs::Access::list, catalogue::Access::list, "list"},
                                        {bbs::Access::upload, catalogue::Access::upload, "upload"}};

template <std::size_t N>
void allow(std::array<bool, N>& may, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) may.at(i) = true;
}

std::string text(const bbs::FlagBytes& f) {
  std::string s;
  for (std::uint8_t b : f) s += std::to_string(b) + " ";
  return s;
}

}  // namespace

std::array<bool, bbs::GroupRecord::size> group_bytes_a_step_may_change() {
  std::array<bool, bbs::GroupRecord::size> may{};
  allow(may, bbs::GroupRecord::name_offset, 32);  // length, 30 characters, the zero after them
  allow(may, bbs::GroupRecord::security_offset, 2);
  allow(may, bbs::GroupRecord::flags_offset, 4);
  allow(may, bbs::GroupRecord::aux_flags_offset, 4);
  return may;
}

std::array<bool, bbs::AreaRecord::size> area_bytes_a_step_may_change(const catalogue::DiskRecord& disk,
                                                                      bool mount) {
  std::array<bool, bbs::AreaRecord::size> may{};
  if (mount) {
    allow(may, bbs::AreaRecord::drive_offset, 1);
    allow(may, bbs::AreaRecord::device_offset, 1);
  }
  if (disk.change_names() == catalogue::choice_yes) allow(may, bbs::AreaRecord::name_offset, 31);
  for (const AccessPair& a : area_accesses) {
    if (disk.change_security() == catalogue::choice_yes) allow(may, bbs::AreaRecord::access_offset(a.record), 2);
    if (disk.change_flags() == catalogue::choice_yes) allow(may, bbs::AreaRecord::access_offset(a.record) + 2, 8);
  }
  return may;
}

std::string group_after_step_problem(const bbs::GroupRecord& before, const bbs::GroupRecord& after,
                                     const catalogue::DiskRecord& disk, const std::string& label_after,
                                     bool mount) {
  (void)before;
  if (label_after.size() != catalogue::mounted_label_length) return "label of " + std::to_string(label_after.size());
  if (label_after.substr(catalogue::label_mark_position) != (mount ? "          " : " (Offline)"))
    return "label mark \"" + label_after.substr(catalogue::label_mark_position) + "\"";
  if (after.name_length() != 30) return "name length " + std::to_string(after.name_length());
  const std::string want = label_after.substr(catalogue::label_name_position, 30);
  if (after.name() != want) return "name \"" + after.name() + "\", not \"" + want + "\"";
  if (after.bytes()[bbs::GroupRecord::name_offset + 31] != 0) return "no zero after the name";
  const catalogue::Slot s{set_of(mount), catalogue::Access::group};
  if (after.security() != disk.security(s)) return "security " + std::to_string(after.security());
  if (after.flags() != disk.flags(s)) return "flags " + text(after.flags());
  if (after.aux_flags() != disk.aux_flags(s)) return "aux flags " + text(after.aux_flags());
  return "";
}

std::string area_after_step_problem(const bbs::AreaRecord& before, const bbs::AreaRecord& after,
                                    const catalogue::DiskRecord& disk, bool mount) {
  if (mount) {
    // A stored letter goes out upper case; a blank or any other byte is no
    // drive, and the area keeps its own.
    const std::uint8_t stored = disk.drive_byte();
    const std::uint8_t drive = stored >= 'a' && stored <= 'z' ? static_cast<std::uint8_t>(stored - 'a' + 'A')
                               : stored >= 'A' && stored <= 'Z' ? stored
                                                                : before.drive();
    if (after.drive() != drive) return "drive " + std::to_string(after.drive());
    if (after.device() != disk.device()) return "device " + std::to_string(after.device());
  }
  if (disk.change_names() == catalogue::choice_yes) {
    if (after.name_length() != 30) return "name length " + std::to_string(after.name_length());
    // The name as it was, blanks after it, the mark in its last three.
    const std::string was(before.bytes().begin() + bbs::AreaRecord::name_offset + 1,
                          before.bytes().begin() + bbs::AreaRecord::name_offset + 31);
    std::string want = was.substr(0, std::min<std::size_t>(before.name_length(), 30));
    want.resize(27, ' ');
    want += mount ? "   " : " **";
    if (after.name() != want) return "name \"" + after.name() + "\", not \"" + want + "\"";
  }
  for (const AccessPair& a : area_accesses) {
    const catalogue::Slot s{set_of(mount), a.disk};
    if (disk.change_security() == catalogue::choice_yes && after.security(a.record) != disk.security(s))
      return std::string(a.name) + " security " + std::to_string(after.security(a.record));
    if (disk.change_flags() == catalogue::choice_yes && after.flags(a.record) != disk.flags(s))
      return std::string(a.name) + " flags " + text(after.flags(a.record));
    if (disk.change_flags() == catalogue::choice_yes && after.aux_flags(a.record) != disk.aux_flags(s))
      return std::string(a.name) + " aux flags " + text(after.aux_flags(a.record));
  }
  return "";
}

void stamp_group(bbs::GroupRecord& g, const catalogue::DiskRecord& disk, catalogue::AttributeSet set) {
  const catalogue::Slot s{set, catalogue::Access::group};
  g.set_security(disk.security(s));
  g.set_flags(disk.flags(s));
  g.set_aux_flags(disk.aux_flags(s));
  g.set_name_length(30);
  g.set_name_char(30, '*');
}

void stamp_area(bbs::AreaRecord& a, const catalogue::DiskRecord& disk, catalogue::AttributeSet set) {
  a.set_drive(disk.drive().byte());
  a.set_device(disk.device());
  for (const AccessPair& p : area_accesses) {
    const catalogue::Slot s{set, p.disk};
    a.set_security(p.record, disk.security(s));
    a.set_flags(p.record, disk.flags(s));
    a.set_aux_flags(p.record, disk.aux_flags(s));
  }
}

}  // namespace testing_support
