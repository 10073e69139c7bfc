// SPDX-License-Identifier: MIT
#include "bench/large_config.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "catalogue/catalogue.h"
#include "tools/config_writer.h"

namespace bench {
namespace {

// Builds a repeatable set of group and area records in memory and writes them as FGROUPS.RA and
// FILES.RA. Groups come first, because the areas take their owners from the list of used group
// numbers. Names, security and links are worked out from the loop counters, with no randomness. A
// caller may first pass its shape through use_groups to keep the record count within 16 bits.
const char* const kTopics[] = {
    "Archivers",   "Communications", "Graphics and pictures", "Games",    "Utilities",
    "Programming", "Sound and music", "Business",             "Education", "Windows",
    "OS/2",        "Text files",      "Networking",           "Desktop publishing",
};
constexpr std::size_t kTopicCount = sizeof kTopics / sizeof kTopics[0];

// A group's number is its record's position, held in 16 bits, so empty records use up numbers too.
constexpr unsigned most_group_records = 65535;

}  // namespace

void use_groups(LargeConfigShape& shape, unsigned used) {
  // Clamping this first keeps the next subtraction from wrapping. With 5 empty records asked for,
  // 65533 used leaves room for 2, and 70000 becomes 65535 with none.
  shape.used_groups = std::min(used, most_group_records);
  shape.empty_groups = std::min(shape.empty_groups, most_group_records - shape.used_groups);
}

LargeConfig write_large_config(const std::string& dir, const LargeConfigShape& shape) {
  // The second used group keeps the modulo by used.size() - 1 below from dividing by zero; the
  // other check keeps block_start from wrapping.
  if (shape.used_groups < 2 || shape.big_group_areas > shape.areas)
    throw std::runtime_error("impossible configuration shape");
  LargeConfig made;

  // Group numbers of the used records; empty records are spread among them.
  std::vector<bbs::GroupRecord> groups;
  std::vector<std::uint16_t> used;
  const unsigned records = shape.used_groups + shape.empty_groups;
  // With 255 used and 5 empty, 260 / 6 = 43, so records 43, 86, 129, 172 and 215 are empty.
  const unsigned empty_every = shape.empty_groups ? records / (shape.empty_groups + 1) : 0;
  unsigned empties = 0;
  for (unsigned r = 1; r <= records; ++r) {
    // Record 1 is kept used even when the step is 1, so the big group is number 1.
    if (empty_every && r % empty_every == 0 && empties < shape.empty_groups && r != 1) {
      groups.emplace_back();
      ++empties;
      continue;
    }
    char name[48];
    std::snprintf(name, sizeof name, "CD-ROM %u: %s", r, kTopics[r % kTopicCount]);
    const auto sec = static_cast<std::uint16_t>(10 * (1 + r % 10));
    groups.push_back(config_writer::group(name, sec, {static_cast<std::uint8_t>(r), 0, 0, 0}));
    used.push_back(static_cast<std::uint16_t>(r));
  }
  made.group_records = records;
  made.big_group = used.front();

  // The big group's areas, as a block or every tenth; the rest go round the
  // other groups. Some have alternative groups (never the big one) and a few
  // have no path.
  std::vector<bbs::AreaRecord> areas;
  areas.reserve(shape.areas);
  // 20000 areas with 2000 big ones give a step of 10, or a block from 9000 to 10999.
  const unsigned big_every = shape.big_group_areas ? shape.areas / shape.big_group_areas : 0;
  const unsigned block_start = (shape.areas - shape.big_group_areas) / 2;
  unsigned others = 0;
  for (unsigned i = 0; i < shape.areas; ++i) {
    char name[40];
    char path[40];
    // The running count ends the block, and stops the spread early when the division leaves a
    // remainder.
    const bool big = made.big_group_areas < shape.big_group_areas &&
                     (shape.together ? i >= block_start : big_every && i % big_every == 0);
    if (big) {
      std::snprintf(name, sizeof name, "Disk %u: %s", i, kTopics[i % kTopicCount]);
      std::snprintf(path, sizeof path, "E:\\DISK\\%05u\\", i);
      areas.push_back(config_writer::area(name, path, made.big_group));
      ++made.big_group_areas;
      continue;
    }
    // Index 0 is the big group, so adding 1 after the modulo skips it here and for both
    // alternatives.
    const auto owner = used[1 + others % (used.size() - 1)];
    const auto alt1 = used[1 + (others * 7 + 3) % (used.size() - 1)];
    const auto alt2 = used[1 + (others * 13 + 5) % (used.size() - 1)];
    ++others;
    std::vector<std::uint16_t> alt;
    // Outside the big group, area 7 gets only alt1, 50 only alt2 and 350 both.
    if (i % 7 == 0) alt.push_back(alt1);
    if (i % 50 == 0) alt.push_back(alt2);
    std::snprintf(name, sizeof name, "Area %u: %s", i, kTopics[(i / 3) % kTopicCount]);
    std::snprintf(path, sizeof path, "C:\\FILES\\A%05u\\", i);
    areas.push_back(config_writer::area(name, i % 97 == 0 ? "" : path, owner, alt));
  }
  made.areas = shape.areas;

  if (!config_writer::write_records(dir + "/FGROUPS.RA", groups) ||
      !config_writer::write_records(dir + "/FILES.RA", areas))
    throw std::runtime_error("cannot write the configuration in " + dir);
  return made;
}

namespace {

class FailOnReport : public catalogue::Reporter {
 public:
  void report(const bbs::Failure& failure) override { throw std::runtime_error(failure.message()); }
};

}  // namespace

void write_disk_catalogue(const std::string& system_dir, const std::string& start_dir, std::uint16_t group) {
  catalogue::Catalogue cat;
  cat.system_dir = system_dir;
  cat.start_dir = start_dir;
  FailOnReport fail;
  catalogue::reported(catalogue::load_groups(cat), fail);
  for (std::size_t i = 0; i < cat.entries.size(); ++i) {
    if (cat.entries[i].group.group_number != group) continue;
    cat.entries[i].group.disk_tag = 1;
    catalogue::DiskRecord& d = cat.entries[i].disk;
    d.set_drive_byte('E');
    d.set_device(3);
    d.set_change_names(catalogue::choice_yes);
    d.set_change_security(catalogue::choice_yes);
    d.set_change_flags(catalogue::choice_yes);
    for (const catalogue::Slot s : catalogue::all_slots) {
      d.set_security(s, static_cast<std::uint16_t>(100 + s.index()));
      d.set_flags(s, {static_cast<std::uint8_t>(s.index()), 0x0F, 0xF0, 0x55});
    }
    catalogue::reported(catalogue::save_disks(cat), fail);
    return;
  }
  throw std::runtime_error("group " + std::to_string(group) + " not in " + system_dir);
}

}  // namespace bench
