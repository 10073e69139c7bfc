// SPDX-License-Identifier: MIT
// A mount or dismount as one operation across DISKS.DAT, FGROUPS.RA and
// FILES.RA. Everything it will write is worked out first (a Plan); the plan
// with the old bytes of every record goes into a journal beside DISKS.DAT,
// synced before the first byte of the three files changes; the journal is
// marked done only once all three are synced. A start that finds a journal
// not marked done puts the old bytes back. The last done journal is kept,
// so that the operation can be undone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "bbs/record_file.h"
#include "bbs/status.h"
#include "catalogue/catalogue.h"

namespace mount {

enum class Operation : std::uint8_t { mount = 1, dismount = 2, undo_mount = 3, undo_dismount = 4 };

// What tells a file from another of the same name: a file put in its place,
// or one that grew or shrank, is not the file a journal was written for.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The area records an operation changes, in rising record numbers: their
// numbers, and their old and their new bytes each one record after
// another, so that a run of adjacent records goes out with one write
// straight from here.
struct AreaChanges {
  static constexpr std::size_t record_size = bbs::AreaRecord::size;
  std::vector<std::uint32_t> records;  // from 1
  std::vector<std::uint8_t> was, now;

  std::size_t size() const { return records.size(); }
  bool empty() const { return records.empty(); }
  void add(std::uint32_t record, std::span<const std::uint8_t> was_bytes, std::span<const std::uint8_t> now_bytes) {
    records.push_back(record);
    was.insert(was.end(), was_bytes.begin(), was_bytes.end());
    now.insert(now.end(), now_bytes.begin(), now_bytes.end());
  }
  // The bytes of `count` records from the i-th.
  std::span<const std::uint8_t> was_of(std::size_t i, std::size_t count = 1) const {
    return std::span(was).subspan(i * record_size, count * record_size);
  }
  std::span<const std::uint8_t> now_of(std::size_t i, std::size_t count = 1) const {
    return std::span(now).subspan(i * record_size, count * record_size);
  }
};

struct Plan {
  Operation operation = Operation::mount;
  std::uint16_t group_number = 0;
  std::string group_name;  // for the messages, without its mark
  std::uint8_t drive = ' ', device = 0;
  FileIdentity groups_id, areas_id;
  bool disks_existed = false, disks_will_exist = true;
  std::vector<std::uint8_t> disks_was, disks_now;
  std::array<std::uint8_t, bbs::GroupRecord::size> group_was{}, group_now{};
  AreaChanges areas;  // only those that change
  std::size_t areas_of_group = 0;  // every area of the group, changed or not
};

// The journal's name beside DISKS.DAT's contents (after its links).
std::string journal_name(const std::string& disks_name);

// Works out the mount (or dismount) of the disk at `index` as the catalogue
// stands, reading FGROUPS.RA and FILES.RA; changes nothing. Fails when a BBS
// file cannot be opened for writing, when record n is missing or holds
// another group, or when DISKS.DAT cannot be read. FILES.RA is read in
// pieces of `piece_records` records (see read_group_areas).
bbs::Status plan_operation(const catalogue::Catalogue& cat, std::size_t index, bool mount, Plan* plan,
                           std::size_t piece_records = bbs::update_piece_records);

// What a failed operation left: nothing changed, everything put back, or
// (when even that failed) left for the next start to put back.
struct Outcome {
  bbs::Status status;
  std::vector<std::string> notes;  // what was left as it was, for the operator
};

// Carries the plan out: the journal, DISKS.DAT, record n, the areas, every
// file synced, the journal marked done. On a failure after the journal was
// written, what was written is put back from it.
Outcome carry_out(const catalogue::Catalogue& cat, const Plan& plan);

// At every start, before anything else: an unfinished journal is put back
// and the save's left-over temporary files removed. The lines say what was
// found and done; `failed` when something could not be put back.
struct Recovery {
  std::vector<std::string> lines;
  bool failed = false;
};
// `lock_bbs`: take the BBS directory's lock (waiting up to 10 s) before
// putting anything back; false when the caller holds it already.
Recovery recover(const catalogue::Catalogue& cat, bool lock_bbs = true);

// Undoing the last done operation of the journal.
struct UndoResult {
  enum class Kind { done, would_do, nothing, refused, failed };
  Kind kind = Kind::nothing;
  std::string message;
};
UndoResult undo_last(const catalogue::Catalogue& cat, bool dry_run);

// The journal as bytes and back, for the journal's own tests.
std::vector<std::uint8_t> encode_journal(const Plan& plan);
enum class JournalState : std::uint32_t { pending = 1, done = 2, rolled_back = 3 };
// False for a torn or foreign journal (bad magic, version or checksum).
bool decode_journal(const std::vector<std::uint8_t>& bytes, Plan* plan, JournalState* state);

}  // namespace mount
