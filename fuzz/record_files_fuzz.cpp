// SPDX-License-Identifier: MIT
// The record readers and in-place rewrites on arbitrary file bytes.
// Input: group number n (2 bytes), a DiskRecord (105 bytes), then the bytes
// that serve as FGROUPS.RA and as FILES.RA.
// Invariants: every whole record is read, numbered from 1, with its own
// bytes; the rewrite of group n and the update pass for group n change only
// the bytes that mounting and dismounting own, in the records they own, and
// never the file's length; doing either twice is the same as once; and a
// dismount followed by a mount ends where a mount alone does.
#include <cstdint>

#include "bbs/record_file.h"
#include "catalogue/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "tests/reliability/mount_changes.h"

namespace {

using reliability::Direction;

template <class Rec, class Reader>
void check_reader(const std::string& path, std::span<const std::uint8_t> file, std::size_t max_records,
                  Reader read) {
  std::size_t count = 0;
  bbs::Status s = read(path, [&](auto number, const Rec& rec) {
    FUZZ_CHECK(number == count + 1);
    FUZZ_CHECK(std::equal(rec.bytes().begin(), rec.bytes().end(), file.begin() + static_cast<long>(count * Rec::size)));
    ++count;
  });
  FUZZ_CHECK(!s.failed());
  FUZZ_CHECK(count == std::min(file.size() / Rec::size, max_records));
}

// Changed bytes of `after` against `before` lie only in records whose index
// `may_change` allows, and there only at offsets `owned` allows.
template <std::size_t N, class MayChange>
void check_owned(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                 MayChange may_change, const std::array<bool, N>& owned) {
  FUZZ_CHECK(after.size() == before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const std::size_t record = i / N;
    FUZZ_CHECK(record < before.size() / N);  // never inside a trailing piece
    FUZZ_CHECK(may_change(record));
    FUZZ_CHECK(owned[i % N]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint16_t n = in.u16();
  catalogue::DiskRecord disk(in.take(catalogue::DiskRecord::size));
  const std::span<const std::uint8_t> file = in.rest();

  const std::string groups = fuzz::scratch_dir() + "/FGROUPS.RA";
  const std::string areas = fuzz::scratch_dir() + "/FILES.RA";
  fuzz::write_file(groups, file);
  fuzz::write_file(areas, file);
  const std::vector<std::uint8_t> original(file.begin(), file.end());

  check_reader<bbs::GroupRecord>(groups, file, bbs::max_group_records, bbs::read_groups);
  check_reader<bbs::AreaRecord>(areas, file, SIZE_MAX, bbs::read_areas);

  // The group record: the label comes from the record as loaded.
  const bool whole = n >= 1 && static_cast<std::size_t>(n) * bbs::GroupRecord::size <= file.size();
  std::string label = catalogue::make_label(n, "");
  if (whole) {
    bbs::GroupRecord rec(file.subspan((n - 1u) * bbs::GroupRecord::size, bbs::GroupRecord::size));
    label = catalogue::make_label(n, rec.name());
  }
  auto rewrite = [&](Direction d) {
    return bbs::rewrite_group_record(groups, n, [&](bbs::GroupRecord& g) {
      reliability::change_group(g, disk, label, d);
    });
  };
  bbs::Status s = rewrite(Direction::mount);
  FUZZ_CHECK(s.failed() == !whole);
  if (s.failed()) FUZZ_CHECK(s->kind == bbs::Failure::Kind::missing_record);
  const auto mounted_groups = fuzz::read_file(groups);
  check_owned(original, mounted_groups, [&](std::size_t r) { return r + 1 == n; },
              reliability::owned_group_bytes());
  FUZZ_CHECK(rewrite(Direction::mount).failed() == !whole);
  FUZZ_CHECK(fuzz::read_file(groups) == mounted_groups);
  FUZZ_CHECK(rewrite(Direction::dismount).failed() == !whole);
  check_owned(original, fuzz::read_file(groups), [&](std::size_t r) { return r + 1 == n; },
              reliability::owned_group_bytes());
  FUZZ_CHECK(rewrite(Direction::mount).failed() == !whole);
  FUZZ_CHECK(fuzz::read_file(groups) == mounted_groups);

  // The areas of group n.
  auto update = [&](Direction d) {
    FUZZ_CHECK(!bbs::update_areas(areas, n, [&](bbs::AreaRecord& a) { reliability::change_area(a, disk, d); }).failed());
  };
  std::vector<bool> belonging;
  for (std::size_t r = 0; r < file.size() / bbs::AreaRecord::size; ++r)
    belonging.push_back(
        bbs::area_belongs_to(bbs::AreaRecord(file.subspan(r * bbs::AreaRecord::size, bbs::AreaRecord::size)), n));
  auto belongs = [&](std::size_t r) { return belonging[r]; };
  update(Direction::mount);
  const auto mounted_areas = fuzz::read_file(areas);
  check_owned(original, mounted_areas, belongs, reliability::owned_area_bytes(disk, Direction::mount));
  update(Direction::mount);
  FUZZ_CHECK(fuzz::read_file(areas) == mounted_areas);
  fuzz::write_file(areas, file);
  update(Direction::dismount);
  const auto dismounted_areas = fuzz::read_file(areas);
  check_owned(original, dismounted_areas, belongs, reliability::owned_area_bytes(disk, Direction::dismount));
  update(Direction::dismount);
  FUZZ_CHECK(fuzz::read_file(areas) == dismounted_areas);
  update(Direction::mount);
  FUZZ_CHECK(fuzz::read_file(areas) == mounted_areas);
  return 0;
}
