// SPDX-License-Identifier: MIT
// A random BBS directory for property tests: odd names, marks already in
// place, alternative groups, stale and shuffled DISKS.DAT records, options
// outside "Yes" and "No". The same seed gives the same files.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "catalogue/disk_record.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"

namespace testing_support {

// Fills a temporary directory with FGROUPS.RA, FILES.RA and DISKS.DAT, all drawn from one seeded
// generator. The constructor makes the groups first, as areas and disk records draw on their count
// and on the numbers in disk_groups. The helpers share rng, so an added or moved draw changes what
// follows for the same seed.
struct RandomBbs {
  TempDir dir;
  std::mt19937 rng;
  std::vector<std::uint16_t> disk_groups;  // rising, the order of the disk list

  explicit RandomBbs(unsigned seed) : rng(seed) {
    const int group_count = pick(1, 7);
    std::vector<bbs::GroupRecord> groups;
    for (int n = 1; n <= group_count; ++n) {
      // Group 1 is left out of this draw, so the fallback after the loop has a named group to turn
      // to.
      if (n > 1 && pick(0, 5) == 0) {
        groups.push_back(testing_support::empty_group(byte()));
        continue;
      }
      std::string name = text(pick(1, 40));
      // Cut or padded to 20 characters plus a tail of 10: a name of 12 gets 8 blanks, then the
      // tail, 30 in all.
      if (pick(0, 3) == 0) name = name.substr(0, 20) + std::string(20 - std::min<std::size_t>(20, name.size()), ' ') +
                                  (pick(0, 1) ? " (Offline)" : "          ");
      groups.push_back(make_group(name, static_cast<std::uint16_t>(rng()), flags(), flags(), byte()));
      if (pick(0, 2) != 0) disk_groups.push_back(static_cast<std::uint16_t>(n));
    }
    if (disk_groups.empty() && !groups[0].is_empty()) disk_groups.push_back(1);
    std::vector<bbs::AreaRecord> areas;
    for (int k = pick(0, 12); k > 0; --k) {
      // One in four is 0; the rest reach group_count + 1, one past the last group.
      auto g = [&] { return static_cast<std::uint16_t>(pick(0, 3) == 0 ? 0 : pick(1, group_count + 1)); };
      bbs::AreaRecord a = make_area({text(pick(0, 30)), g(), {g(), g(), g()}, pick(0, 4) ? "C:\\F" : "", byte()});
      // The length byte now counts more than the 30 characters at most that were given.
      if (pick(0, 4) == 0) a.set_name_length(static_cast<std::uint8_t>(pick(31, 255)));
      areas.push_back(a);
    }
    std::vector<catalogue::DiskRecord> disks;
    for (const std::uint16_t n : disk_groups) {
      catalogue::DiskRecord d;
      // Random bytes go in first; the setters below must follow, or they would be overwritten.
      for (auto& x : d.bytes()) x = byte();
      d.set_group_number(n);
      d.set_drive_byte(static_cast<std::uint8_t>(pick(0, 3) == 0 ? ' ' : 'A' + pick(0, 25)));
      d.set_change_names(static_cast<std::uint16_t>(pick(0, 2)));
      d.set_change_security(static_cast<std::uint16_t>(pick(0, 2)));
      d.set_change_flags(static_cast<std::uint16_t>(pick(0, 2)));
      if (pick(0, 2) != 0) d.clear_reserved();
      disks.push_back(d);
    }
    // From here a record's place in DISKS.DAT need not match its place in disk_groups.
    std::shuffle(disks.begin(), disks.end(), rng);
    std::vector<std::uint8_t> disk_bytes = concat(disks);
    if (pick(0, 3) == 0) disk_bytes.resize(disk_bytes.size() + static_cast<std::size_t>(pick(1, 104)), 7);
    write_bytes(dir.file("FGROUPS.RA"), concat(groups));
    write_bytes(dir.file("FILES.RA"), concat(areas));
    write_bytes(dir.file("DISKS.DAT"), disk_bytes);
  }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(pick(0, 255)); }
  bbs::FlagBytes flags() { return {byte(), byte(), byte(), byte()}; }
  std::string text(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(pick(0, 9) == 0 ? pick(0x80, 0xFF) : pick(0x20, 0x7E)));
    return s;
  }
};

}  // namespace testing_support
