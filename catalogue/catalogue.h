// SPDX-License-Identifier: MIT
// The group list, the disk table and DISKS.DAT.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bbs/file_io.h"
#include "bbs/group_record.h"
#include "catalogue/disk_record.h"
#include "catalogue/reporter.h"

namespace catalogue {

constexpr std::size_t label_length = 49;
constexpr std::size_t mounted_label_length = 39;
constexpr std::size_t label_name_position = 9;
constexpr std::size_t label_mark_position = 29;

struct GroupEntry {
  GroupEntry() = default;
  GroupEntry(std::uint16_t tag, std::string text, std::vector<std::string> names = {})
      : disk_tag(tag), label(std::move(text)), record_names(std::move(names)) {}

  std::uint16_t disk_tag = 0;  // 1: the group is a disk
  std::string label;           // code page 437 bytes, see make_label
  // The name fields (length byte, then the name) the group's record held
  // when loaded and those this run wrote to it: a rewrite goes ahead only
  // while the record still holds one of them. Empty: not checked.
  std::vector<std::string> record_names;
};

// A record's name field as record_names holds it.
std::string record_name_of(const bbs::GroupRecord& rec);

// "  %5d) " with n, the name, blanks up to 49 characters.
std::string make_label(std::uint16_t group_number, const std::string& name);
// The group number in label positions 2 to 6.
std::uint16_t label_group_number(const std::string& label);

struct Catalogue {
  std::string system_dir;  // $RA as taken at start-up
  std::string start_dir;   // absolute current directory at start-up
  // The start directory, opened at start-up (see CatalogueLock): DISKS.DAT
  // is found relative to it, so a removed or renamed directory is never
  // replaced by another of the same name. -1: opened by start_dir each time.
  int start_dir_fd = -1;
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
// silent; one that exists but cannot be read is reported. No more records
// are read than there are group records (the highest group number loaded),
// so a huge or endless file costs nothing.
void load_disks(Catalogue& cat, Reporter& reporter);

// What save_disks writes: the record of every disk, in group order.
std::vector<std::uint8_t> disks_file_bytes(const Catalogue& cat);

// Opens (for reading, close-on-exec) the directory that holds the file
// DISKS.DAT leads to through its symlinks, as save_disks finds it: the
// start directory when DISKS.DAT is no link or does not exist.
bbs::Errno open_disks_home(const Catalogue& cat, int* fd);

// Writes DISKS.DAT with the records of every disk. Through a symlink the
// file it points to is changed and the link kept. The file is replaced
// atomically by a temporary file in its own directory that takes its mode,
// owner and group; it is rewritten in place instead when it has other hard
// links, when the owner cannot be kept, or when its directory refuses a new
// file (permissions). On failure the old file stays as it was (in place:
// the bytes written are put back), the failure is reported, and false
// returned. Only a regular file is ever written.
bool save_disks(const Catalogue& cat, Reporter& reporter);

}  // namespace catalogue
