// SPDX-License-Identifier: MIT
#include "mount/mount.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "mount/journal.h"

namespace mount {

using catalogue::DiskRecord;

namespace {

constexpr std::size_t area_name_length = 30;

// What tells a mount from a dismount once the form is accepted.
struct Direction {
  catalogue::AttributeSet set;   // whose slots go into the files
  std::string_view group_mark;
  std::string_view area_mark;
  bool sets_drive;               // mounting puts drive and device into the areas
};

void copy_access(bbs::AreaRecord& area, bbs::Access access, const DiskRecord& disk, catalogue::Slot slot,
                 bool security, bool flags) {
  if (security) area.set_security(access, disk.security(slot));
  if (flags) {
    area.set_flags(access, disk.flags(slot));
    area.set_aux_flags(access, disk.aux_flags(slot));
  }
}

}  // namespace

std::string marked_group_name(std::string name, std::string_view mark) {
  name.resize(group_mark_position, ' ');
  name.append(mark);
  return name;
}

namespace {

Rewrite rewrite_for(const catalogue::Catalogue& cat, std::size_t index, const Direction& dir) {
  Rewrite r;
  if (index >= cat.groups.size() || index >= cat.disks.size()) return r;
  const catalogue::GroupEntry& entry = cat.groups[index];
  const DiskRecord& disk = cat.disks[index];
  r.group_number = entry.group_number;
  r.change_group = [&disk, dir, name = marked_group_name(entry.name, dir.group_mark)](bbs::GroupRecord& g) {
    g.set_name(name);
    g.set_name_char(marked_name_length + 1, 0);
    const catalogue::Slot group{dir.set, catalogue::Access::group};
    g.set_security(disk.security(group));
    g.set_flags(disk.flags(group));
    g.set_aux_flags(disk.aux_flags(group));
  };
  r.still_ours = [&known = cat.groups[index].record_names](const bbs::GroupRecord& g) {
    return known.empty() || std::find(known.begin(), known.end(), catalogue::record_name_of(g)) != known.end();
  };
  r.change_area = [&disk, dir](bbs::AreaRecord& area) {
    const bool names = disk.change_names() == catalogue::choice_yes;
    const bool security = disk.change_security() == catalogue::choice_yes;
    const bool flags = disk.change_flags() == catalogue::choice_yes;
    if (dir.sets_drive) {
      // A blank drive would break the path: the area keeps its letter.
      if (!disk.drive().none()) area.set_drive(disk.drive().byte());
      area.set_device(disk.device());
    }
    if (names) mark_area_name(area, dir.area_mark);
    for (const bbs::Access a : bbs::area_accesses) copy_access(area, a, disk, {dir.set, a}, security, flags);
  };
  return r;
}

bbs::Status apply(catalogue::Catalogue& cat, catalogue::Reporter& disks_failures, std::size_t index,
                  const Direction& dir, std::size_t* areas_rewritten, std::size_t piece_records) {
  if (areas_rewritten) *areas_rewritten = 0;
  if (index >= cat.groups.size() || index >= cat.disks.size()) throw std::out_of_range("no disk at that index");

  // Everything is worked out before anything is written; a file that cannot
  // be opened for writing stops it here, with nothing changed.
  Plan plan;
  bbs::Status s = plan_operation(cat, index, dir.sets_drive, &plan, piece_records);
  std::vector<std::string> notes = {nothing_changed};
  if (!s.failed()) {
    Outcome o = carry_out(cat, plan);
    s = std::move(o.status);
    notes = std::move(o.notes);
  }
  if (s.failed()) {
    bbs::Failure f = s.failure();
    f.notes = notes;
    // DISKS.DAT's failures are the catalogue's to tell; it is returned
    // too, for the command did not happen.
    if (f.path == cat.disks_path()) disks_failures.report(f);
    return f;
  }

  // The run's picture follows the files.
  catalogue::GroupEntry& entry = cat.groups[index];
  entry.name = marked_group_name(entry.name, dir.group_mark);
  entry.renamed = true;
  entry.drive_shown = dir.sets_drive ? cat.disks[index].drive().byte() : ' ';
  std::vector<std::string>& known = entry.record_names;
  const std::string written_name = catalogue::record_name_of(bbs::GroupRecord(std::span<const std::uint8_t>(plan.group_now)));
  if (!known.empty() && std::find(known.begin(), known.end(), written_name) == known.end())
    known.push_back(written_name);
  if (areas_rewritten) *areas_rewritten = plan.areas_of_group;
  return {};
}

constexpr Direction mounting{catalogue::AttributeSet::online, online_group_mark, online_area_mark, true};
constexpr Direction dismounting{catalogue::AttributeSet::offline, offline_group_mark, offline_area_mark, false};

}  // namespace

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
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  trim(name);
  const std::string_view mark = offline_group_mark;
  if (name.size() >= mark.size() &&
      std::equal(mark.begin(), mark.end(), name.end() - static_cast<std::ptrdiff_t>(mark.size()),
                 [&](char a, char b) { return lower(a) == lower(b); })) {
    name.resize(name.size() - mark.size());
    trim(name);
  }
  return name;
}

namespace {

std::string shown_name(const catalogue::Catalogue& cat, std::size_t index) {
  std::string name = unmarked_name(cat.groups[index].name);
  if (name.size() > group_name_shown) name.resize(group_name_shown);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string place_words(const DiskRecord& d) {
  const std::string drive = d.drive().none() ? std::string("no drive") : "drive " + d.drive().text();
  return drive + ", device " + std::to_string(d.device());
}

}  // namespace

std::string disk_words(const catalogue::Catalogue& cat, std::size_t index, bool for_mount) {
  if (index >= cat.groups.size() || index >= cat.disks.size()) return {};
  const DiskRecord& d = cat.disks[index];
  std::string s = "group " + std::to_string(d.group_number()) + " \"" + shown_name(cat, index) + "\"";
  if (!for_mount) return s;
  return s + " (" + place_words(d) + ")";
}

std::string area_count_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " area record" : " area records");
}

std::string result_text(const catalogue::Catalogue& cat, std::size_t index, bool for_mount, std::size_t areas,
                        std::size_t width) {
  if (index >= cat.groups.size() || index >= cat.disks.size()) return {};
  const DiskRecord& d = cat.disks[index];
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

bbs::Status apply_mount(catalogue::Catalogue& cat, catalogue::Reporter& disks_failures, std::size_t disk_index,
                        std::size_t* areas_rewritten, std::size_t piece_records) {
  return apply(cat, disks_failures, disk_index, mounting, areas_rewritten, piece_records);
}

bbs::Status apply_dismount(catalogue::Catalogue& cat, catalogue::Reporter& disks_failures, std::size_t disk_index,
                           std::size_t* areas_rewritten, std::size_t piece_records) {
  return apply(cat, disks_failures, disk_index, dismounting, areas_rewritten, piece_records);
}

Rewrite mount_rewrite(const catalogue::Catalogue& cat, std::size_t disk_index) {
  return rewrite_for(cat, disk_index, mounting);
}

Rewrite dismount_rewrite(const catalogue::Catalogue& cat, std::size_t disk_index) {
  return rewrite_for(cat, disk_index, dismounting);
}

}  // namespace mount
