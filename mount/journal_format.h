// SPDX-License-Identifier: MIT
// The journal of one operation as bytes: what it is (a Plan), its state
// block, and its encoding. Little-endian throughout; the last eight bytes
// are an XXH3 hash of everything from byte 16 on, so that a torn, cut or
// foreign file is never taken for a journal.
//
//   0   magic "VARNELJ\x01"          8   state, ~state (u32 each)
//   16  version (3)                   18  operation, drive, device, flags
//   22  group number (u16)            24  name length, name (40)
//   72  FGROUPS.RA size, FILES.RA size at the plan (u64 each)
//   88  DISKS.DAT old size, new size, changed areas, areas of the group (u32)
//   104 catalogue directory length, DISKS.DAT name length (u16); zeros to 136
//   136 group record old, new (153 each); the catalogue directory; the
//       DISKS.DAT name; DISKS.DAT old, new; per area: number (u32), old, new
//       (168 each); the hash (u64)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"

namespace mount {

enum class Operation : std::uint8_t { mount = 1, dismount = 2, undo_mount = 3, undo_dismount = 4 };
bool is_undo(Operation op);
bool is_mounting(Operation op);

// pending: written, not finished (put back at the next start); done: the
// three files hold the new bytes; rolled_back: put back and told;
// recovered: put back by a start whose words may not have been seen yet.
enum class JournalState : std::uint32_t { pending = 1, done = 2, rolled_back = 3, recovered = 4 };

// The area records an operation changes, in rising record numbers: their
// numbers, and their old and their new bytes each one record after
// another, so that a run of adjacent records goes out with one write
// straight from here.
struct AreaChanges {
  static constexpr std::size_t record_size = bbs::AreaRecord::size;
  std::vector<std::uint32_t> records;  // from 1
  std::vector<std::uint8_t> was, will;

  std::size_t size() const { return records.size(); }
  bool empty() const { return records.empty(); }
  void add(std::uint32_t record, std::span<const std::uint8_t> was_bytes, std::span<const std::uint8_t> will_bytes) {
    records.push_back(record);
    was.insert(was.end(), was_bytes.begin(), was_bytes.end());
    will.insert(will.end(), will_bytes.begin(), will_bytes.end());
  }
  // The bytes of `count` records from the i-th.
  std::span<const std::uint8_t> was_of(std::size_t i, std::size_t count = 1) const {
    return std::span(was).subspan(i * record_size, count * record_size);
  }
  std::span<const std::uint8_t> will_of(std::size_t i, std::size_t count = 1) const {
    return std::span(will).subspan(i * record_size, count * record_size);
  }
};

// Everything an operation writes, with what it overwrites: `was` the bytes
// found, `will` those written.
struct Plan {
  Operation operation = Operation::mount;
  std::uint16_t group_number = 0;
  std::string group_name;  // for the messages, without its mark
  std::uint8_t drive = ' ', device = 0;
  std::uint64_t groups_size = 0, areas_size = 0;  // the files' sizes at the plan
  // The catalogue whose DISKS.DAT the operation rewrites: the directory
  // that holds it once its links are followed (absolute) and its name there.
  std::string catalogue_dir, disks_name;
  bool disks_existed = false, disks_will_exist = true;
  std::vector<std::uint8_t> disks_was, disks_will;
  std::array<std::uint8_t, bbs::GroupRecord::size> group_was{}, group_will{};
  AreaChanges areas;               // only those that change
  std::size_t areas_of_group = 0;  // every area of the group, changed or not

  std::string disks_path() const { return catalogue_dir + "/" + disks_name; }
};

// The same plan the other way: what putting it back writes.
Plan reversed(const Plan& plan);

// "the mount of Name (E:, device 3)", "the undo of the dismount of Name".
std::string what_of(const Plan& plan);

constexpr std::size_t journal_state_at = 8;
constexpr std::size_t journal_head_size = 16;  // magic and state block
// The state block for `s`; the state a first page holds (torn: pending),
// or false when it is no journal's.
std::array<std::uint8_t, 8> state_block(JournalState s);
bool state_of_head(std::span<const std::uint8_t> head, JournalState* state);

// The journal's size for a plan, and the most a journal over a FILES.RA of
// this size can take (a larger file is no journal of its).
std::uint64_t journal_size(const Plan& plan);
std::uint64_t journal_size_bound(std::uint64_t areas_size);

// The journal in pieces of about 64 KiB, in order: a large operation's is
// never all in memory at once.
void emit_journal(const Plan& plan, const std::function<void(std::span<const std::uint8_t>)>& out);
std::vector<std::uint8_t> encode_journal(const Plan& plan);
// False for a torn or foreign journal (magic, version, sizes or hash).
bool decode_journal(std::span<const std::uint8_t> bytes, Plan* plan, JournalState* state);

}  // namespace mount
