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

std::string disk_words(const catalogue::Catalogue& cat, std::size_t index, bool for_mount) {
  if (index >= cat.entries.size()) return {};
  const catalogue::Entry& e = cat.entries[index];
  const catalogue::DiskRecord& d = e.disk;
  std::string s = "group " + std::to_string(d.group_number()) + " \"" + unmarked_name(e.group.name) + "\"";
  if (!for_mount) return s;
  const std::string drive = d.drive().none() ? std::string("no drive") : "drive " + d.drive().text();
  return s + " (" + drive + ", device " + std::to_string(d.device()) + ")";
}

std::string area_count_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " area record" : " area records");
}

std::string result_text(bool for_mount, const std::string& disk, std::size_t areas) {
  return std::string(for_mount ? "mounted " : "dismounted ") + disk + ": " + area_count_text(areas) + " rewritten";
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
