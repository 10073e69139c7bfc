// SPDX-License-Identifier: MIT
#include "mount/mount.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "mount/journal.h"

namespace mount {

namespace {

bbs::Status apply(catalogue::Catalogue& cat, std::size_t index, Direction d, std::size_t* areas_rewritten,
                  std::size_t piece_records) {
  if (index >= cat.entries.size()) throw std::out_of_range("no disk at that index");
  return apply_step(cat, index, d, false, areas_rewritten, piece_records);
}

}  // namespace

namespace {

std::string shown_name(const catalogue::Catalogue& cat, std::size_t index) {
  std::string name = unmarked_name(cat.entries[index].group.name);
  if (name.size() > group_name_shown) name.resize(group_name_shown);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string place_words(const catalogue::DiskRecord& d) {
  const std::string drive = d.drive().none() ? std::string("no drive") : "drive " + d.drive().text();
  return drive + ", device " + std::to_string(d.device());
}

}  // namespace

std::string disk_words(const catalogue::Catalogue& cat, std::size_t index, bool for_mount) {
  if (index >= cat.entries.size()) return {};
  const catalogue::DiskRecord& d = cat.entries[index].disk;
  std::string s = "group " + std::to_string(d.group_number()) + " \"" + shown_name(cat, index) + "\"";
  if (!for_mount) return s;
  return s + " (" + place_words(d) + ")";
}

std::string area_count_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " area record" : " area records");
}

std::string result_text(const catalogue::Catalogue& cat, std::size_t index, bool for_mount, std::size_t areas,
                        std::size_t width) {
  if (index >= cat.entries.size() || index >= cat.entries.size()) return {};
  const catalogue::DiskRecord& d = cat.entries[index].disk;
  std::string head = std::string(for_mount ? "mounted " : "dismounted ") + area_count_text(areas);
  if (for_mount) head += ", " + place_words(d);
  head += ": group " + std::to_string(d.group_number()) + " \"";
  std::string name = shown_name(cat, index);
  if (head.size() + name.size() + 1 > width) {
    if (width < head.size() + 2) return {};
    name.resize(width - head.size() - 1);
  }
  return head + name + "\"";
}

bbs::Status apply_mount(catalogue::Catalogue& cat, std::size_t disk_index, std::size_t* areas_rewritten,
                        std::size_t piece_records) {
  return apply(cat, disk_index, Direction::mount, areas_rewritten, piece_records);
}

bbs::Status apply_dismount(catalogue::Catalogue& cat, std::size_t disk_index, std::size_t* areas_rewritten,
                           std::size_t piece_records) {
  return apply(cat, disk_index, Direction::dismount, areas_rewritten, piece_records);
}

bool told_as_catalogues(const bbs::Failure& f) {
  return f.about == bbs::Failure::About::catalogue || f.kind == bbs::Failure::Kind::in_use ||
         f.kind == bbs::Failure::Kind::pending;
}

}  // namespace mount
