// SPDX-License-Identifier: MIT
// Journals from the disk, torn, foreign or crafted with a valid sum, over
// small BBS files: a start's recovery, `varnel recover` and undo. Input: a
// mode byte (bit 0: crafted, else the rest is the journal's raw bytes; bit
// 1: marked done, else pending), FGROUPS.RA's length (u16) and bytes,
// FILES.RA's length (u16) and bytes, then for a crafted journal: its group
// number (u16), the group record's old and new bytes (153 each), a count
// of areas and each one's number (u16), old and new bytes (168 each).
// Invariants: no record outside the journal ever changes, each record a
// journal names ends as it was or as the journal's old bytes, the files
// keep their sizes, and nothing is written from a journal refused as
// implausible.
#include <cstdint>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "mount/journal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::span<const std::uint8_t> s, std::size_t n) {
  Bytes b(s.begin(), s.end());
  b.resize(n, 0);
  return b;
}

// Each whole record of `after` is the one of `before`, or, for a record
// the journal names, its old bytes there.
template <std::size_t size>
void check_records(const Bytes& before, const Bytes& after,
                   const std::function<std::optional<Bytes>(std::size_t record)>& old_of) {
  FUZZ_CHECK(after.size() == before.size());
  for (std::size_t k = 0; k * size < before.size(); ++k) {
    const std::size_t n = std::min(size, before.size() - k * size);
    const Bytes was(before.begin() + static_cast<long>(k * size), before.begin() + static_cast<long>(k * size + n));
    const Bytes now(after.begin() + static_cast<long>(k * size), after.begin() + static_cast<long>(k * size + n));
    if (now == was) continue;
    const std::optional<Bytes> old = n == size ? old_of(k + 1) : std::nullopt;
    FUZZ_CHECK(old && *old == now);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const std::span<const std::uint8_t> groups_part = in.take(in.u16());
  const std::span<const std::uint8_t> areas_part = in.take(in.u16());

  const std::string bbs = fuzz::scratch_dir() + "/bbs";
  const std::string start = fuzz::scratch_dir() + "/start";
  std::filesystem::create_directories(bbs);
  std::filesystem::create_directories(start);
  fuzz::empty_dir(bbs);
  fuzz::empty_dir(start);
  const std::string groups = bbs + "/FGROUPS.RA", areas = bbs + "/FILES.RA";
  fuzz::write_file(groups, groups_part);
  fuzz::write_file(areas, areas_part);

  Bytes journal;
  if (mode & 1) {
    mount::Plan p;
    p.operation = mount::Operation::mount;
    p.group_number = in.u16();
    const Bytes gw = bytes_of(in.take(153), 153), gn = bytes_of(in.take(153), 153);
    std::copy(gw.begin(), gw.end(), p.group_was.begin());
    std::copy(gn.begin(), gn.end(), p.group_will.begin());
    for (std::uint8_t n = in.byte(); n > 0 && !in.empty(); --n) {
      const std::uint16_t k = in.u16();
      p.areas.add(k, bytes_of(in.take(168), 168), bytes_of(in.take(168), 168));
    }
    p.areas_of_group = p.areas.size();
    p.disks_existed = p.disks_will_exist = false;
    journal = mount::encode_journal(p);
  } else {
    const auto rest = in.rest();
    journal.assign(rest.begin(), rest.end());
  }
  if (journal.size() >= mount::journal_head_size) {
    const auto s = mount::state_block((mode & 2) ? mount::JournalState::done : mount::JournalState::pending);
    std::copy(s.begin(), s.end(), journal.begin() + mount::journal_state_at);
  }
  const std::string jpath = bbs + "/" + mount::journal_file;
  fuzz::write_file(jpath, journal);

  // What the journal may put back: its old bytes, record by record.
  mount::Plan plan;
  mount::JournalState state{};
  const bool whole = mount::decode_journal(journal, &plan, &state);
  auto area_old = [&](std::size_t k) -> std::optional<Bytes> {
    if (!whole) return std::nullopt;
    for (std::size_t i = 0; i < plan.areas.size(); ++i)
      if (plan.areas.records[i] == k) return Bytes(plan.areas.was_of(i).begin(), plan.areas.was_of(i).end());
    return std::nullopt;
  };
  auto group_old = [&](std::size_t k) -> std::optional<Bytes> {
    if (!whole || k != plan.group_number) return std::nullopt;
    return Bytes(plan.group_was.begin(), plan.group_was.end());
  };

  catalogue::Catalogue cat;
  cat.system_dir = bbs;
  cat.start_dir = start;
  const Bytes g0 = fuzz::read_file(groups), a0 = fuzz::read_file(areas);
  auto check = [&] {
    check_records<153>(g0, fuzz::read_file(groups), group_old);
    check_records<168>(a0, fuzz::read_file(areas), area_old);
  };
  (void)mount::recover(cat);
  check();
  (void)mount::recover_pending(cat, false, false, true);
  check();
  (void)mount::undo_last(cat, false);
  check();
  return 0;
}
