// SPDX-License-Identifier: MIT
// The group list, the disk table and DISKS.DAT.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bbs/group_record.h"
#include "catalogue/disk_record.h"
#include "catalogue/label.h"
#include "catalogue/reporter.h"
#include "bbs/replace_file.h"
#include "bbs/status.h"

namespace catalogue {

// One group of FGROUPS.RA as the lists show it (its label: label.h).
struct GroupEntry {
  GroupEntry() = default;
  GroupEntry(std::uint16_t tag, std::uint16_t number, std::string group_name, std::vector<std::string> names = {})
      : disk_tag(tag), group_number(number), name(std::move(group_name)), record_names(std::move(names)) {}

  std::uint16_t disk_tag = 0;      // 1: the group is a disk
  std::uint16_t group_number = 0;  // its record's position in FGROUPS.RA
  // Code page 437: the name loaded, or once a mount or dismount renamed the
  // group, the name it wrote.
  std::string name;
  bool renamed = false;
  std::uint8_t drive_shown = ' ';  // the label's first character
  // The name fields (length byte, then the name) the group's record held
  // when loaded and those this run wrote to it: a rewrite goes ahead only
  // while the record still holds one of them. Empty: not checked.
  std::vector<std::string> record_names;
};

// A record's name field as record_names holds it.
std::string record_name_of(const bbs::GroupRecord& rec);

// One row of the group list and the disk table together: a group and its
// disk record (a new one until DISKS.DAT has one for it).
struct Entry {
  GroupEntry group;
  DiskRecord disk;
};

struct Catalogue {
  std::string system_dir;  // $RA as taken at start-up
  std::string start_dir;   // absolute current directory at start-up
  // The start directory, opened at start-up (see CatalogueLock): DISKS.DAT
  // is found relative to it, so a removed or renamed directory is never
  // replaced by another of the same name. -1: opened by start_dir each time.
  int start_dir_fd = -1;
  // The group list and the disk table, one entry for each group in file
  // order.
  std::vector<Entry> entries;

  std::size_t group_count() const { return entries.size(); }
  std::string disks_path() const;  // start_dir + "/DISKS.DAT" (case-blind)
};

// Builds the group list and disk table from FGROUPS.RA. A file that cannot
// be opened or read fails and leaves the catalogue empty; with RA unset (an
// empty system_dir) a file that cannot be opened at the root fails as
// Failure::Kind::no_system_dir.
bbs::Status load_groups(Catalogue& cat);

// Lays the records of DISKS.DAT over the disk table, every whole record up
// to the file's end (at most disks_read_limit() bytes) in file order, so
// the later record of a group stands. A missing file is no failure; one
// that exists but cannot be read is.
bbs::Status load_disks(Catalogue& cat);

// The most of DISKS.DAT anything reads: 65,535 records, one for every group
// number there can be (about 6.9 MB). A longer file is absurd, not lost
// data: a huge or endless one costs no more than this.
std::uint64_t disks_read_limit();

// What save_disks writes: the record of every disk, in group order.
std::vector<std::uint8_t> disks_file_bytes(const Catalogue& cat);

// Opens (for reading, close-on-exec) the directory that holds the file
// DISKS.DAT leads to through its symlinks, as save_disks finds it: the
// start directory when DISKS.DAT is no link or does not exist.
bbs::Errno open_disks_home(const Catalogue& cat, int* fd);

// Writes DISKS.DAT with the records of every disk, replacing it whole and
// safely (bbs::replace_file): on failure the old file stays as it was.
bbs::Status save_disks(const Catalogue& cat);

// save_disks with the bytes given.
bbs::Status replace_disks_file(const Catalogue& cat, std::span<const std::uint8_t> bytes);

// Where DISKS.DAT's contents live once its symlinks are followed: the
// directory (held open while this lives) and the name in it. The journal
// of the mounts lies there too.
struct DisksHome {
  bbs::Dir dir;
  std::string name;
  int dir_fd() const { return dir.fd(); }
};
bbs::Errno find_disks_home(const Catalogue& cat, DisksHome* home);

// DISKS.DAT's bytes, or nullopt when it does not exist.
bbs::Errno read_disks_file(const Catalogue& cat, std::optional<std::vector<std::uint8_t>>* bytes);
// Removes DISKS.DAT (the file its links lead to) and syncs its directory.
bbs::Status remove_disks_file(const Catalogue& cat);
// Removes the temporary files a save cut short left beside DISKS.DAT
// (NAME.<pid>.<n>.tmp of a process that no longer runs); returns how many.
std::size_t remove_save_leftovers(const Catalogue& cat);

}  // namespace catalogue
