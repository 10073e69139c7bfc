// SPDX-License-Identifier: MIT
// The shared small BBS (testing/small_bbs.h) loaded into a catalogue for the
// mount tests, and the files as the table of writes says they must be after
// a mount or a dismount.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "catalogue/catalogue.h"
#include "catalogue/testing/recording_reporter.h"
#include "testing/fixtures.h"
#include "testing/small_bbs.h"
#include "testing/temp_dir.h"

namespace mount::test {

using catalogue::DiskRecord;
using testing_support::AreaShape;
using testing_support::BbsFile;
using testing_support::concat;
using testing_support::read_bytes;
using testing_support::SmallBbs;
using testing_support::WriteOptions;
using testing_support::write_bytes;

using Bytes = std::vector<std::uint8_t>;

using Recorder = catalogue::testing::RecordingReporter;

inline std::string blanks(std::size_t n) { return std::string(n, ' '); }

const std::string name35 = "abcdefghijklmnopqrstuvwxyz012345678";

// Which of the fixture's areas (indexes from 0) belong to which group.
inline std::vector<std::size_t> areas_of_group(std::uint16_t n) {
  switch (n) {
    case 1: return {4};
    case 3: return {0, 1, 2, 3, 5};
    case 4: return {6};
    default: return {};
  }
}

// A label as a mount or dismount leaves it: 39 characters.
inline std::string label_of(char drive, unsigned n, const std::string& name30) {
  char head[16];
  std::snprintf(head, sizeof head, "%c %5u) ", drive, n);
  return head + name30;
}

inline void put_text(Bytes& b, std::size_t off, const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) b.at(off + i) = static_cast<std::uint8_t>(s[i]);
}

struct Bench {
  SmallBbs files;
  testing_support::TempDir& start = files.start;
  catalogue::Catalogue cat;
  Recorder reporter;
  std::vector<DiskRecord> stored_disks = SmallBbs::disks();
  std::vector<bbs::AreaRecord> area_records = SmallBbs::areas();

  Bench() {
    cat.system_dir = files.system.path();
    cat.start_dir = files.start.path();
    catalogue::reported(catalogue::load_groups(cat), reporter);
    catalogue::reported(catalogue::load_disks(cat), reporter);
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_EQ(cat.group_count(), 3u);
  }

  std::string group_path() const { return files.groups_path(); }
  std::string area_path() const { return files.areas_path(); }
  std::string disks_path() const { return files.disks_path(); }

  Bytes group_file() const { return read_bytes(group_path()); }
  Bytes area_file() const { return read_bytes(area_path()); }
  Bytes disk_file() const { return read_bytes(disks_path()); }

  // The group's 30 name characters after a mount or a dismount.
  static std::string name_after(std::uint16_t n, bool mount) { return SmallBbs::group_name_after(n, mount); }
  // FGROUPS.RA and FILES.RA as they were, with the writes of mounting or
  // dismounting the disk of group n applied as `o` says.
  static Bytes groups_after(std::uint16_t n, bool mount) {
    return after_writes(SmallBbs::groups_before(), BbsFile::groups, writes(n, mount));
  }
  static Bytes areas_after(std::uint16_t n, bool mount, const WriteOptions& o = {}) {
    return after_writes(SmallBbs::areas_before(), BbsFile::areas, writes(n, mount), o);
  }
  static const std::vector<testing_support::RecordWrite>& writes(std::uint16_t n, bool mount) {
    return mount ? testing_support::mount_writes(n) : testing_support::dismount_writes(n);
  }
};

}  // namespace mount::test
