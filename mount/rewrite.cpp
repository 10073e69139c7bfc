// SPDX-License-Identifier: MIT
#include "mount/rewrite.h"

#include <algorithm>

namespace mount {

namespace {

constexpr std::size_t area_name_length = marked_name_length;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_blind(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

catalogue::AttributeSet set_of(Direction d) {
  return d == Direction::mount ? catalogue::AttributeSet::online : catalogue::AttributeSet::offline;
}

}  // namespace

std::string marked_group_name(std::string name, std::string_view mark) {
  name.resize(group_mark_position, ' ');
  name.append(mark);
  return name;
}

void mark_area_name(bbs::AreaRecord& area, std::string_view mark) {
  for (std::size_t i = area.name_length() + 1u; i <= area_name_length; ++i) area.set_name_char(i, ' ');
  area.set_name_length(static_cast<std::uint8_t>(area_name_length));
  const std::size_t first = area_name_length - mark.size() + 1;
  for (std::size_t i = 0; i < mark.size(); ++i)
    area.set_name_char(first + i, static_cast<std::uint8_t>(mark[i]));
}

std::string unmarked_name(std::string name) {
  auto trim = [](std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
  };
  trim(name);
  const std::string_view mark = offline_group_mark;
  if (name.size() >= mark.size() && same_blind(std::string_view(name).substr(name.size() - mark.size()), mark)) {
    name.resize(name.size() - mark.size());
    trim(name);
  }
  return name;
}

NameState name_state(const bbs::GroupRecord& g) {
  if (g.name_length() != marked_name_length) return NameState::unmarked;
  const std::string_view mark = g.name_text().substr(group_mark_position);
  if (mark == online_group_mark) return NameState::online;
  if (mark == offline_group_mark) return NameState::offline;
  return NameState::unmarked;
}

void rewrite_group(bbs::GroupRecord& g, const catalogue::DiskRecord& disk, const std::string& name, Direction d) {
  g.set_name(marked_group_name(name, group_mark(d)));
  g.set_name_char(marked_name_length + 1, 0);
  const catalogue::Slot group{set_of(d), catalogue::Access::group};
  g.set_security(disk.security(group));
  g.set_flags(disk.flags(group));
  g.set_aux_flags(disk.aux_flags(group));
}

void rewrite_area(bbs::AreaRecord& area, const catalogue::DiskRecord& disk, Direction d) {
  if (d == Direction::mount) {
    // A blank drive would break the path: the area keeps its letter.
    if (!disk.drive().none()) area.set_drive(disk.drive().byte());
    area.set_device(disk.device());
  }
  if (disk.change_names() == catalogue::choice_yes)
    mark_area_name(area, d == Direction::mount ? online_area_mark : offline_area_mark);
  const bool security = disk.change_security() == catalogue::choice_yes;
  const bool flags = disk.change_flags() == catalogue::choice_yes;
  for (const bbs::Access a : bbs::area_accesses) {
    const catalogue::Slot slot{set_of(d), a};
    if (security) area.set_security(a, disk.security(slot));
    if (flags) {
      area.set_flags(a, disk.flags(slot));
      area.set_aux_flags(a, disk.aux_flags(slot));
    }
  }
}

bool still_ours(const bbs::GroupRecord& g, const std::vector<std::string>& known) {
  if (known.empty()) return true;
  const std::string field = std::string(1, static_cast<char>(g.name_length())) + g.name();
  if (std::find(known.begin(), known.end(), field) != known.end()) return true;
  // A mount keeps the first 20 characters of the name.
  auto key = [](std::string name) { return unmarked_name(unmarked_name(std::move(name)).substr(0, group_mark_position)); };
  const std::string base = key(g.name());
  return std::any_of(known.begin(), known.end(), [&](const std::string& k) {
    return !k.empty() && same_blind(key(k.substr(1)), base);
  });
}

}  // namespace mount
