// SPDX-License-Identifier: MIT
// A large BBS configuration for the benchmarks: many used groups, many
// areas, and one group that holds a tenth of the areas (the disk that the
// mount benchmark mounts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

struct LargeConfigShape {
  unsigned used_groups = 255;
  unsigned empty_groups = 5;        // empty records among the used ones
  unsigned areas = 20000;
  unsigned big_group_areas = 2000;  // areas of group 1
  // Where group 1's areas lie: one block in the middle of the file (as a
  // disk's areas are usually added together), or evenly spread through it.
  bool together = false;
};

struct LargeConfig {
  std::uint16_t big_group = 1;
  unsigned group_records = 0;
  unsigned areas = 0;
  unsigned big_group_areas = 0;     // areas that belong to big_group
};

// `used` named groups (at most 65535) and as many of the empty records
// among them as group numbers leave room for.
void use_groups(LargeConfigShape& shape, unsigned used);

// Writes FGROUPS.RA and FILES.RA into `dir`. The same shape always gives
// the same bytes. Throws std::runtime_error when a file cannot be written.
LargeConfig write_large_config(const std::string& dir, const LargeConfigShape& shape = {});

// DISKS.DAT in `start_dir` as the operator leaves it once `group` is marked
// as a disk and the mount form filled in (drive E, device 3): every option
// on, so that a mount changes every field it may.
void write_disk_catalogue(const std::string& system_dir, const std::string& start_dir, std::uint16_t group);

}  // namespace bench
