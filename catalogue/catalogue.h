// SPDX-License-Identifier: MIT
// The group list, the disk table and DISKS.DAT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/disk_record.h"
#include "catalogue/reporter.h"

namespace catalogue {

constexpr std::size_t label_length = 49;
constexpr std::size_t mounted_label_length = 39;
constexpr std::size_t label_name_position = 9;
constexpr std::size_t label_mark_position = 29;

struct GroupEntry {
  std::uint16_t disk_tag = 0;  // 1: the group is a disk
  std::string label;           // code page 437 bytes, see make_label
};

// "  %5d) " with n, the name, blanks up to 49 characters.
std::string make_label(std::uint16_t group_number, const std::string& name);
// The group number in label positions 2 to 6.
std::uint16_t label_group_number(const std::string& label);

struct Catalogue {
  std::string system_dir;  // $RA as taken at start-up
  std::string start_dir;   // absolute current directory at start-up
  // Entry i of both describes the same group; their size is group_count.
  std::vector<GroupEntry> groups;
  std::vector<DiskRecord> disks;

  std::size_t group_count() const { return groups.size(); }
  std::string disks_path() const;  // start_dir + "/DISKS.DAT" (case-blind)
};

// Builds the group list and disk table from FGROUPS.RA. A file that cannot
// be opened or read is reported and leaves the catalogue empty.
void load_groups(Catalogue& cat, Reporter& reporter);

// Lays the records of DISKS.DAT over the disk table. A missing file is
// silent; one that exists but cannot be read is reported.
void load_disks(Catalogue& cat, Reporter& reporter);

// What save_disks writes: the record of every disk, in group order.
std::vector<std::uint8_t> disks_file_bytes(const Catalogue& cat);

// Replaces DISKS.DAT atomically with the records of every disk. On failure
// the old file stays as it was, the failure is reported, and false returned.
bool save_disks(const Catalogue& cat, Reporter& reporter);

}  // namespace catalogue
