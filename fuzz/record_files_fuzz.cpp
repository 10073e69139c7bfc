// SPDX-License-Identifier: MIT
// The record readers and in-place rewrites on arbitrary file bytes.
// Input: group number n (2 bytes), a DiskRecord (105 bytes), then the bytes
// that serve as FGROUPS.RA and as FILES.RA.
// Invariants: every whole record is read, numbered from 1, with its own
// bytes; the rewrite of group n and the update pass for group n change only
// exactly the records they own, each as a fixed change of that record makes
// it, never the file's length nor a trailing piece; doing either twice is
// the same as once, whatever the update pass's piece; and the offline
// change followed by the online one ends where the online one alone does.
#include <cstdint>

#include "bbs/record_file.h"
#include "catalogue/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "testing/mount_checks.h"

namespace {

using catalogue::AttributeSet;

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

// `before` with `change` applied to each whole record whose index
// `may_change` allows; the rest, and any trailing piece, as they were.
template <class Rec, class MayChange, class Change>
std::vector<std::uint8_t> changed(std::vector<std::uint8_t> before, MayChange may_change, Change change) {
  for (std::size_t r = 0; r < before.size() / Rec::size; ++r) {
    if (!may_change(r)) continue;
    Rec rec(std::span<const std::uint8_t>(before.data() + r * Rec::size, Rec::size));
    change(rec);
    std::copy(rec.bytes().begin(), rec.bytes().end(), before.begin() + static_cast<long>(r * Rec::size));
  }
  return before;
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

  // Group n's record, with a fixed change of each attribute set.
  const bool whole = n >= 1 && static_cast<std::size_t>(n) * bbs::GroupRecord::size <= file.size();
  auto group_change = [&](AttributeSet set) {
    return [&disk, set](bbs::GroupRecord& g) { testing_support::stamp_group(g, disk, set); };
  };
  auto rewrite = [&](AttributeSet set) { return bbs::rewrite_group_record(groups, n, group_change(set)); };
  auto is_n = [&](std::size_t r) { return r + 1 == n; };
  bbs::Status s = rewrite(AttributeSet::online);
  FUZZ_CHECK(s.failed() == !whole);
  if (s.failed()) FUZZ_CHECK(s->kind == bbs::Failure::Kind::missing_record);
  const auto online_groups = fuzz::read_file(groups);
  FUZZ_CHECK(online_groups == changed<bbs::GroupRecord>(original, is_n, group_change(AttributeSet::online)));
  FUZZ_CHECK(rewrite(AttributeSet::online).failed() == !whole);
  FUZZ_CHECK(fuzz::read_file(groups) == online_groups);
  FUZZ_CHECK(rewrite(AttributeSet::offline).failed() == !whole);
  FUZZ_CHECK(fuzz::read_file(groups) == changed<bbs::GroupRecord>(original, is_n, group_change(AttributeSet::offline)));
  FUZZ_CHECK(rewrite(AttributeSet::online).failed() == !whole);
  FUZZ_CHECK(fuzz::read_file(groups) == online_groups);

  // The areas of group n.
  auto area_change = [&](AttributeSet set) {
    return [&disk, set](bbs::AreaRecord& a) { testing_support::stamp_area(a, disk, set); };
  };
  // Each pass in pieces of another size (a record, two, three, the
  // programs' own), so that runs of the group's records are cut at piece
  // boundaries on small inputs; the bytes must not depend on it.
  std::size_t passes = 0;
  auto update = [&](AttributeSet set) {
    constexpr std::size_t pieces[] = {1, 2, 3, bbs::update_piece_records};
    const std::size_t piece = pieces[passes++ % std::size(pieces)];
    FUZZ_CHECK(!bbs::update_areas(areas, n, area_change(set), piece).failed());
  };
  std::vector<bool> belonging;
  for (std::size_t r = 0; r < file.size() / bbs::AreaRecord::size; ++r)
    belonging.push_back(
        bbs::area_belongs_to(bbs::AreaRecord(file.subspan(r * bbs::AreaRecord::size, bbs::AreaRecord::size)), n));
  auto belongs = [&](std::size_t r) { return static_cast<bool>(belonging[r]); };
  update(AttributeSet::online);
  const auto online_areas = fuzz::read_file(areas);
  FUZZ_CHECK(online_areas == changed<bbs::AreaRecord>(original, belongs, area_change(AttributeSet::online)));
  update(AttributeSet::online);
  FUZZ_CHECK(fuzz::read_file(areas) == online_areas);
  fuzz::write_file(areas, file);
  update(AttributeSet::offline);
  const auto offline_areas = fuzz::read_file(areas);
  FUZZ_CHECK(offline_areas == changed<bbs::AreaRecord>(original, belongs, area_change(AttributeSet::offline)));
  update(AttributeSet::offline);
  FUZZ_CHECK(fuzz::read_file(areas) == offline_areas);
  update(AttributeSet::online);
  FUZZ_CHECK(fuzz::read_file(areas) == online_areas);
  return 0;
}
