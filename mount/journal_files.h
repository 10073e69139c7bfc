// SPDX-License-Identifier: MIT
// The journal's files and the record checks that recovery, undo and the
// transaction share; the mount library's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bbs/file_io.h"
#include "bbs/replace_file.h"
#include "bbs/status.h"
#include "mount/journal.h"

namespace mount::files {

using Bytes = std::vector<std::uint8_t>;

// The absolute path of the directory open as `fd`.
std::string dir_path(int fd);

// A journal found under its name, open through no symlink.
struct Journal {
  enum class Look { none, found, refused, failed };
  Look look = Look::none;
  bbs::File file;
  JournalState state = JournalState::pending;
  std::string path;
  std::string why;  // refused or failed: the reason, for the operator
  bbs::Errno error = 0;  // failed: of the opening or reading
  bool reading = false;  // failed while reading, not opening
};
// Opens `name` in the BBS home and reads its state. Refused: a symlink,
// another owner than the user or root, a directory others may write
// without the sticky bit, or no journal's first bytes.
Journal open_journal(const BbsHome& home, const std::string& name, bool writable);
// Reads the whole journal, no larger than `bound` (journal_size_bound of
// the files); false with `why` when it is larger or damaged.
bool read_plan(Journal& j, std::uint64_t bound, Plan* plan);
// The state block through the journal's own descriptor, synced.
bbs::Errno write_state(bbs::File& f, JournalState s);

// Both BBS files, open for writing for the length of one operation.
struct BbsFiles {
  std::string groups_path, areas_path;
  bbs::File groups, areas;
  bbs::Status open(const BbsHome& home);
  bbs::Status close();
};
std::uint64_t size_of(const bbs::File& f);

// The offending part of an implausible journal, or nothing.
std::optional<std::string> implausible(const Plan& p, const BbsFiles& files);

// The catalogue a journal names, found by its path.
struct CatalogueTarget {
  bbs::Dir dir;
  std::string shown;
  std::optional<Bytes> bytes;  // DISKS.DAT now, nullopt when it does not exist
};
bbs::Status read_catalogue(const Plan& p, CatalogueTarget* t);
// DISKS.DAT as a mix of the plan's two contents.
bool disks_mix(const std::optional<Bytes>& now, const Plan& p);
bool disks_hold(const std::optional<Bytes>& now, bool exists, const Bytes& bytes);
// DISKS.DAT given the plan's old contents (or removed when it had none).
bbs::Status restore_disks(const Plan& p, const CatalogueTarget& t);

// The records of a plan as they stand: which hold old, new or a mix, and
// which anything else (`left`, named "FILES.RA record 12").
struct RecordCheck {
  bbs::Status status;
  std::vector<std::string> left;
  Plan to_write;  // the records to put back: `was` as found, `will` the old bytes
};
RecordCheck check_records(const Plan& p, BbsFiles& files, const CatalogueTarget& cat);
// The first record that does not hold the plan's new bytes exactly
// ("FGROUPS.RA record 3"), or empty.
bbs::Status first_not_new(const Plan& p, BbsFiles& files, std::string* first);
// Writes to_write's `will` bytes over its `was` bytes, then syncs both files.
bbs::Status put_back(const Plan& to_write, BbsFiles& files);

// "A, B and C were changed since by another program and left as they are".
std::string left_text(const std::vector<std::string>& left);

constexpr const char* three_files = "FGROUPS.RA, FILES.RA and DISKS.DAT";
// How a sysop gets out of a journal left pending.
std::string way_out();

std::uint64_t group_offset(std::uint16_t n);
// n bytes at `offset`; `whole` false when the file ends before them.
bbs::Errno read_at(bbs::File& f, std::uint64_t offset, std::uint8_t* into, std::size_t n, bool* whole);
std::uint64_t area_offset(std::uint32_t k);

}  // namespace mount::files
