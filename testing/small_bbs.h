// SPDX-License-Identifier: MIT
// The small BBS that the mount, property, fault and end-to-end tests share:
// FGROUPS.RA and FILES.RA in a system directory, DISKS.DAT in a start
// directory, the files' bytes before anything runs, and the table of the
// bytes that mounting and dismounting each of its disks write, spelled out
// by hand so that no test restates the code under test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "catalogue/disk_record.h"
#include "testing/temp_dir.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// Groups 1 "Alpha", 2 (empty), 3 a 25-character name, 4 a name that already
// carries " (Offline)". Areas 1 to 8: five of group 3 (an empty name, a
// short one, one of 35 characters, one through its second alt group, one
// without a path), one of group 1, one of group 4, one of no group.
// Groups 1, 3 and 4 are disks (catalogue indexes 0, 1, 2), stored on drives
// A, B, C with devices 1, 2, 3; every slot of a disk differs from the others,
// all options are "Yes" but group 4's Flags.
struct SmallBbs {
  static constexpr std::uint16_t disk_groups[3] = {1, 3, 4};

  static std::vector<bbs::GroupRecord> groups();
  static std::vector<bbs::AreaRecord> areas();
  static std::vector<catalogue::DiskRecord> disks();
  // The files as written before anything runs.
  static Bytes groups_before();
  static Bytes areas_before();
  static Bytes disks_before();
  // The group's 30 name characters after a mount or a dismount.
  static std::string group_name_after(std::uint16_t group, bool mount);

  TempDir system, start;
  // Writes FGROUPS.RA, FILES.RA and, unless told not to, DISKS.DAT.
  explicit SmallBbs(bool with_disks = true);
  std::string groups_path() const { return system.file("FGROUPS.RA"); }
  std::string areas_path() const { return system.file("FILES.RA"); }
  std::string disks_path() const { return start.file("DISKS.DAT"); }
};

enum class BbsFile { groups, areas };
// What decides whether a write happens: always, or one of the disk's three
// options; drive and device are kept apart so a test can give other values.
enum class WritePart { always, drive, device, names, security, flags };

// Bytes written at `offset` of record `record` (from 1) of a file.
struct RecordWrite {
  BbsFile file;
  unsigned record;
  std::size_t offset;
  Bytes bytes;
  WritePart part;
};

// Every write of mounting or dismounting the disk of `group` (1, 3 or 4)
// with its stored values and all three options "Yes".
const std::vector<RecordWrite>& mount_writes(std::uint16_t group);
const std::vector<RecordWrite>& dismount_writes(std::uint16_t group);

struct WriteOptions {
  bool names = true, security = true, flags = true;
  // In place of the stored ones. A blank drive is not written: the areas'
  // paths keep their letters.
  std::optional<std::uint8_t> drive, device;
};

// `before` (the bytes of `file`) with the writes for that file applied, as
// the options say.
Bytes after_writes(Bytes before, BbsFile file, const std::vector<RecordWrite>& writes,
                   const WriteOptions& options = {});

}  // namespace testing_support
