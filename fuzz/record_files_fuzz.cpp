// SPDX-License-Identifier: MIT
// The record readers on arbitrary file bytes.
// Input: group number n (2 bytes), then the bytes that serve as FGROUPS.RA
// and as FILES.RA.
// Invariants: every whole record is read, numbered from 1, with its own
// bytes; the pass over group n's areas hands exactly the group's records,
// whatever its piece, and writes nothing. (The group record's write is the
// mount's, which mount_fuzz drives.)
#include <cstdint>

#include "bbs/record_file.h"
#include "fuzz/fuzz_support.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint16_t n = in.u16();
  const std::span<const std::uint8_t> file = in.rest();

  const std::string groups = fuzz::scratch_dir() + "/FGROUPS.RA";
  const std::string areas = fuzz::scratch_dir() + "/FILES.RA";
  fuzz::write_file(groups, file);
  fuzz::write_file(areas, file);

  check_reader<bbs::GroupRecord>(groups, file, bbs::max_group_records, bbs::read_groups);
  check_reader<bbs::AreaRecord>(areas, file, SIZE_MAX, bbs::read_areas);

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
  FUZZ_CHECK(fuzz::read_file(areas) == std::vector<std::uint8_t>(file.begin(), file.end()));
  return 0;
}
