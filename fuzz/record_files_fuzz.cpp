// SPDX-License-Identifier: MIT
// The record readers and in-place rewrites on arbitrary file bytes.
// Input: group number n (2 bytes), a DiskRecord (105 bytes), then the bytes
// that serve as FGROUPS.RA and as FILES.RA.
// Invariants: every whole record is read, numbered from 1, with its own
// bytes; the rewrite of group n changes exactly record n, as a fixed change
// of it makes it, never the file's length nor a trailing piece; doing it
// twice is the same as once, and the offline change followed by the online
// one ends where the online one alone does; the pass over group n's areas
// hands exactly the group's records, whatever its piece.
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

  // The pass over the areas of group n, in pieces of a record, two, three,
  // seven and the programs' own, so that runs of the group's records are
  // cut at piece boundaries on small inputs: the records of the group and
  // no other, each once, in order, numbered, with its own bytes, whatever
  // the piece; nothing written.
  std::vector<std::uint32_t> belonging;
  for (std::size_t r = 0; r < file.size() / bbs::AreaRecord::size; ++r)
    if (bbs::area_belongs_to(bbs::AreaRecord(file.subspan(r * bbs::AreaRecord::size, bbs::AreaRecord::size)), n))
      belonging.push_back(static_cast<std::uint32_t>(r + 1));
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, bbs::update_piece_records}) {
    bbs::File f;
    FUZZ_CHECK(f.open(areas, bbs::File::Mode::read) == 0);
    std::vector<std::uint32_t> handed;
    bbs::Status pass = bbs::read_group_areas(
        f, areas, n,
        [&](std::uint32_t k, const bbs::AreaRecord& a) {
          FUZZ_CHECK(k >= 1);
          FUZZ_CHECK(std::equal(a.bytes().begin(), a.bytes().end(),
                                file.begin() + static_cast<long>((k - 1) * bbs::AreaRecord::size)));
          handed.push_back(k);
        },
        piece);
    FUZZ_CHECK(!pass.failed());
    FUZZ_CHECK(handed == belonging);
    FUZZ_CHECK(f.close() == 0);
  }
  FUZZ_CHECK(fuzz::read_file(areas) == original);
  return 0;
}
