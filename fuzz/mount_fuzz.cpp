// SPDX-License-Identifier: MIT
// Mounting and dismounting (the logic after an accepted form) on arbitrary
// FGROUPS.RA and FILES.RA bytes with an arbitrary disk record. Input: the
// disk's index (2 bytes), the DiskRecord (105 bytes; its group number is
// the loaded one), the length of the FGROUPS.RA part (2 bytes), that part,
// and FILES.RA as the rest.
// Invariants: each step succeeds and changes only the bytes it owns, in
// group n's record and in the areas of group n, and there each field reads
// back as the disk's stored attributes and options say; mounting twice is
// mounting once, dismounting likewise; a dismount followed by a mount ends
// where the mount alone did; and none of it depends on the size of the
// pieces FILES.RA is read in.
#include <cstdint>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "mount/mount.h"
#include "testing/mount_checks.h"

namespace {

enum class Direction { mount, dismount };
using Bytes = std::vector<std::uint8_t>;

struct Reporter : catalogue::Reporter {
  int messages = 0;
  void report(const bbs::Failure&) override { ++messages; }
};

template <class Rec>
Rec record_at(const Bytes& file, std::size_t k) {
  return Rec(std::span<const std::uint8_t>(file.data() + k * Rec::size, Rec::size));
}

// `after` differs from `before` only in the records `touched` allows, there
// only at the offsets `may` allows, and each touched record passes `check`.
template <class Rec, class Touched, class Check>
void check_step(const Bytes& before, const Bytes& after, Touched touched, Check check,
                const std::array<bool, Rec::size>& may) {
  FUZZ_CHECK(after.size() == before.size());
  const std::size_t whole = before.size() / Rec::size;
  for (std::size_t k = 0; k < whole; ++k) {
    if (touched(k)) FUZZ_CHECK(check(record_at<Rec>(before, k), record_at<Rec>(after, k)).empty());
    for (std::size_t i = 0; i < Rec::size; ++i)
      if (before[k * Rec::size + i] != after[k * Rec::size + i]) FUZZ_CHECK(touched(k) && may[i]);
  }
  FUZZ_CHECK(std::equal(before.begin() + static_cast<long>(whole * Rec::size), before.end(),
                        after.begin() + static_cast<long>(whole * Rec::size)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint16_t pick = in.u16();
  const catalogue::DiskRecord given(in.take(catalogue::DiskRecord::size));
  const std::span<const std::uint8_t> groups_part = in.take(in.u16());
  const std::span<const std::uint8_t> areas_part = in.rest();

  const std::string bbs = fuzz::scratch_dir() + "/bbs";
  const std::string start = fuzz::scratch_dir() + "/start";
  std::filesystem::create_directories(bbs);
  std::filesystem::create_directories(start);
  fuzz::empty_dir(start);
  const std::string groups = bbs + "/FGROUPS.RA", areas = bbs + "/FILES.RA";
  fuzz::write_file(groups, groups_part);
  fuzz::write_file(areas, areas_part);

  catalogue::Catalogue cat;
  cat.system_dir = bbs;
  cat.start_dir = start;
  Reporter reporter, failures;
  catalogue::reported(catalogue::load_groups(cat), reporter);
  catalogue::reported(catalogue::load_disks(cat), reporter);
  FUZZ_CHECK(reporter.messages == 0);
  if (cat.group_count() == 0) return 0;
  const std::size_t index = pick % cat.group_count();
  const std::uint16_t n = cat.entries[index].disk.group_number();
  catalogue::DiskRecord& disk = cat.entries[index].disk;
  disk = given;
  disk.set_group_number(n);

  Bytes belonging_file(areas_part.begin(), areas_part.end());
  std::vector<bool> belonging;
  for (std::size_t k = 0; k < belonging_file.size() / bbs::AreaRecord::size; ++k)
    belonging.push_back(bbs::area_belongs_to(record_at<bbs::AreaRecord>(belonging_file, k), n));

  // Each step reads FILES.RA in pieces of another size (a record, two,
  // three, the programs' own), so that the plan's reads cut runs of the
  // group's records on small inputs; the steps compared below differ in
  // piece, and the bytes must not depend on it.
  std::size_t steps = 0;
  auto step = [&](Direction d) {
    constexpr std::size_t pieces[] = {1, 2, 3, bbs::update_piece_records};
    const std::size_t piece = pieces[steps++ % std::size(pieces)];
    const bool mounting = d == Direction::mount;
    const Bytes g0 = fuzz::read_file(groups), a0 = fuzz::read_file(areas);
    const bool done =
        d == Direction::mount
            ? catalogue::reported(mount::apply_mount(cat, index, nullptr, piece), failures)
            : catalogue::reported(mount::apply_dismount(cat, index, nullptr, piece), failures);
    FUZZ_CHECK(done && failures.messages == 0);
    const Bytes g1 = fuzz::read_file(groups), a1 = fuzz::read_file(areas);
    check_step<bbs::GroupRecord>(
        g0, g1, [&](std::size_t k) { return k + 1 == n; },
        [&](const bbs::GroupRecord& was, const bbs::GroupRecord& now) {
          return testing_support::group_after_step_problem(was, now, disk, mounting);
        },
        testing_support::group_bytes_a_step_may_change());
    check_step<bbs::AreaRecord>(
        a0, a1, [&](std::size_t k) { return static_cast<bool>(belonging[k]); },
        [&](const bbs::AreaRecord& was, const bbs::AreaRecord& now) {
          return testing_support::area_after_step_problem(was, now, disk, mounting);
        },
        testing_support::area_bytes_a_step_may_change(disk, mounting));
    return std::make_pair(g1, a1);
  };

  const auto mounted = step(Direction::mount);
  FUZZ_CHECK(step(Direction::mount) == mounted);
  const auto dismounted = step(Direction::dismount);
  FUZZ_CHECK(step(Direction::dismount) == dismounted);
  FUZZ_CHECK(step(Direction::mount) == mounted);
  return 0;
}
