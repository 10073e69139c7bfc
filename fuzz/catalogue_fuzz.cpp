// SPDX-License-Identifier: MIT
// load_groups, load_disks and save_disks on arbitrary FGROUPS.RA and
// DISKS.DAT bytes. Input: a flags byte, the length of the FGROUPS.RA part
// (2 bytes), that part, and DISKS.DAT as the rest.
// Invariants: one entry per used group record, group numbers rising, labels
// of 49 characters carrying their number; a disk is marked exactly when a
// stored record names its group, and takes the last such record; the saved
// file is whole 105-byte records of the marked disks in rising group order
// with zero reserved bytes, no temporary file is left, and loading and
// saving again gives the same bytes.
#include <cstdint>
#include <filesystem>
#include <map>

#include "catalogue/catalogue.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Reporter : catalogue::Reporter {
  int messages = 0;
  void report(const bbs::Failure&) override { ++messages; }
};

using catalogue::DiskRecord;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::span<const std::uint8_t> groups_file = in.take(in.u16());
  const std::span<const std::uint8_t> disks_file = in.rest();
  const bool have_disks = (flags & 1) == 0;

  const std::string bbs = fuzz::scratch_dir() + "/bbs";
  const std::string start = fuzz::scratch_dir() + "/start";
  std::filesystem::create_directories(bbs);
  std::filesystem::create_directories(start);
  fuzz::empty_dir(start);
  fuzz::write_file(bbs + "/FGROUPS.RA", groups_file);
  if (have_disks) fuzz::write_file(start + "/DISKS.DAT", disks_file);

  catalogue::Catalogue cat;
  cat.system_dir = bbs;
  cat.start_dir = start;
  Reporter reporter;
  catalogue::reported(catalogue::load_groups(cat), reporter);
  catalogue::reported(catalogue::load_disks(cat), reporter);
  FUZZ_CHECK(reporter.messages == 0);

  // What the files say.
  std::vector<std::uint16_t> used;
  for (std::size_t r = 0; r < groups_file.size() / bbs::GroupRecord::size; ++r) {
    bbs::GroupRecord g(groups_file.subspan(r * bbs::GroupRecord::size, bbs::GroupRecord::size));
    if (!g.is_empty()) used.push_back(static_cast<std::uint16_t>(r + 1));
  }
  // Every whole DISKS.DAT record is read (an input is far below the
  // limit), the later of a group standing.
  std::map<std::uint16_t, DiskRecord> last_stored;
  if (have_disks)
    for (std::size_t r = 0; r < disks_file.size() / DiskRecord::size; ++r) {
      DiskRecord d(disks_file.subspan(r * DiskRecord::size, DiskRecord::size));
      last_stored[d.group_number()] = d;
    }

  FUZZ_CHECK(cat.group_count() == used.size());
  std::size_t marked = 0;
  for (std::size_t i = 0; i < used.size(); ++i) {
    const DiskRecord& d = cat.entries[i].disk;
    const catalogue::GroupEntry& e = cat.entries[i].group;
    FUZZ_CHECK(d.group_number() == used[i]);
    FUZZ_CHECK(label_of(e).size() == catalogue::label_length);
    FUZZ_CHECK(e.group_number == used[i]);
    FUZZ_CHECK(label_of(e) ==
               std::string(1, static_cast<char>(e.drive_shown)) + catalogue::make_label(used[i], e.name).substr(1));
    auto it = last_stored.find(used[i]);
    FUZZ_CHECK(e.disk_tag == (it != last_stored.end() ? 1 : 0));
    if (it != last_stored.end()) {
      DiskRecord expected = it->second;
      expected.clear_reserved();
      // The drive as the form keeps it: a letter upper case, else a blank.
      const std::uint8_t stored = expected.drive_byte();
      expected.set_drive_byte(stored >= 'a' && stored <= 'z'   ? static_cast<std::uint8_t>(stored - 32)
                              : stored >= 'A' && stored <= 'Z' ? stored
                                                               : ' ');
      FUZZ_CHECK(d == expected);
      FUZZ_CHECK(static_cast<std::uint8_t>(label_of(e)[0]) == d.drive().byte());
      ++marked;
    } else {
      FUZZ_CHECK(label_of(e)[0] == ' ');
      FUZZ_CHECK(d.change_flags() == catalogue::choice_no);
    }
  }

  // Unmark some disks as the group selection would.
  for (std::size_t i = 0; i < cat.entries.size(); ++i)
    if ((flags & 2) && cat.entries[i].group.disk_tag && i % 3 == 0) {
      cat.entries[i].group.disk_tag = 0;
      --marked;
    }

  FUZZ_CHECK(catalogue::reported(catalogue::save_disks(cat), reporter));
  FUZZ_CHECK(reporter.messages == 0);
  FUZZ_CHECK(fuzz::entries(start) == std::vector<std::string>{"DISKS.DAT"});
  const auto saved = fuzz::read_file(start + "/DISKS.DAT");
  FUZZ_CHECK(saved.size() == marked * DiskRecord::size);
  std::uint32_t previous = 0;
  for (std::size_t r = 0; r < marked; ++r) {
    DiskRecord d(std::span<const std::uint8_t>(saved.data() + r * DiskRecord::size, DiskRecord::size));
    FUZZ_CHECK(d.group_number() > previous);
    previous = d.group_number();
    for (const std::uint8_t b : d.reserved()) FUZZ_CHECK(b == 0);
  }

  catalogue::Catalogue again;
  again.system_dir = bbs;
  again.start_dir = start;
  catalogue::reported(catalogue::load_groups(again), reporter);
  catalogue::reported(catalogue::load_disks(again), reporter);
  FUZZ_CHECK(catalogue::reported(catalogue::save_disks(again), reporter));
  FUZZ_CHECK(reporter.messages == 0);
  FUZZ_CHECK(fuzz::read_file(start + "/DISKS.DAT") == saved);
  return 0;
}
