// SPDX-License-Identifier: MIT
// A mount, a dismount, an undo or a recovery as one operation across
// DISKS.DAT, FGROUPS.RA and FILES.RA. The journal belongs to the BBS files
// as their links resolve: it lies beside FGROUPS.RA (VARNEL.JNL), under the
// same lock, so every catalogue and every RA path that reaches those files
// sees it. It names the catalogue whose DISKS.DAT it restores.
//
// States (journal_format.h): pending -> done | rolled_back (the operation's
// own failure) | recovered (a start put it back) -> rolled_back once shown.
//
// Invariants, each with the test that holds it:
//  1. Nothing of the three files changes before the journal of the change
//     is synced under its name. (crash_test: PowerCut.*)
//  2. After any stop, each record a journal names holds its old bytes, its
//     new bytes, or a byte mix of them; a start puts back all of them or,
//     when one holds anything else, none. (crash_test, kill_e2e,
//     recovery_test: PendingJournal.*)
//  3. A journal is tied to its files by their records alone, never by a
//     device or inode number: a renumbered device, a copied or grown file
//     is put back. (recovery_test: RecoveryHolds.*; journal_test:
//     Undo.FollowsTheRecordsNotTheFileItself)
//  4. A journal that cannot be put back whole stays where it is, nothing of
//     it applied, and every write (mount, dismount, undo, the screen's saves
//     of DISKS.DAT) is refused until `varnel recover` puts back what it can
//     or `--discard` keeps it aside under a new name. (recovery_test:
//     PendingJournal.*, OtherCatalogue.*; disk_commands_test: Recover.*;
//     safety_e2e: SafetyProgram.APendingJournalRefusesTheScreensWrites)
//  5. Nothing is applied from a journal that is not plausible: its group
//     record exists and holds the group, every area belongs to it, old and
//     new bytes differ only in the fields a step writes, its size is bounded
//     by the files, it is owned by the user (or root) and lies in no
//     directory others may write without the sticky bit. (recovery_test:
//     PlantedJournal.*; fuzz/journal_recovery_fuzz.cpp)
//  6. Nothing goes through a name that may have been swapped: the state
//     marks go through the descriptor that wrote or read the journal, every
//     opening refuses a symlink. (recovery_test: SwappedName.*)
//  7. A record is compared with the plan's old bytes just before it is
//     written; one changed since is refused and the operation put back.
//     (recovery_test: WrittenSince.*)
//  8. The last done operation stays undoable until another is done: a
//     failed or cut operation keeps it (VARNEL.JNL.prev). (journal_test:
//     Undo.TheLastDoneOperationSurvivesAFailedOne, Undo.AFailedUndo*)
//  9. A listing never writes; what a recovery did is told until a person
//     has seen it. (disk_commands_test: Recover.*, DiskCommandsRecovery.*;
//     kill_e2e; recovery_test: RecoveryHolds.*)
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bbs/record_file.h"
#include "bbs/status.h"
#include "catalogue/catalogue.h"
#include "catalogue/lock.h"
#include "mount/journal_format.h"
#include "mount/rewrite.h"

namespace mount {

constexpr const char* journal_file = "VARNEL.JNL";
constexpr const char* previous_journal_file = "VARNEL.JNL.prev";

// The BBS files as they resolve and the journal's directory, FGROUPS.RA's.
struct BbsHome {
  std::string groups_path, areas_path;  // as the messages name them
  bbs::Dir dir;                         // the directory FGROUPS.RA's links lead to
  std::string dir_path;                 // its absolute path
  std::string journal_path() const { return dir_path + "/" + journal_file; }
};
// Fails when RA names no directory; `found` false when FGROUPS.RA is not
// there (no journal can be either).
bbs::Status find_bbs_home(const std::string& system_dir, BbsHome* home, bool* found);

// What a failed operation left: nothing changed, everything put back, or
// (when even that failed) left for the next start to put back.
struct Outcome {
  bbs::Status status;
  std::vector<std::string> notes;  // what was left as it was, for the operator
};

// One operation, resolved once: the catalogue's home, the BBS's, the BBS
// lock, both files open for writing, and the journal it writes.
class Transaction {
 public:
  // Takes the BBS lock (unless the caller holds it), finds both homes and
  // opens both files for writing. Refuses while a journal is pending.
  bbs::Status begin(const catalogue::Catalogue& cat, bool take_lock = true);
  // Works out the step of the disk at `index` as the catalogue stands;
  // writes nothing. FILES.RA is read in pieces of `piece_records`.
  bbs::Status plan(const catalogue::Catalogue& cat, std::size_t index, Direction d, Plan* plan,
                   std::size_t piece_records = bbs::update_piece_records);
  // The journal, DISKS.DAT, record n, the areas, every file synced, the
  // journal marked done; on a failure after the journal, what was written
  // is put back from it.
  Outcome carry_out(const Plan& plan);
  // Lets go of the files and the lock.
  void end();

  const BbsHome& bbs_home() const { return home_; }
  const std::string& catalogue_dir() const { return catalogue_dir_; }

 private:
  bbs::Status write_journal(const Plan& plan);
  bbs::Status write_plan(const Plan& plan);
  bbs::Status mark(JournalState s);

  catalogue::BbsLock lock_;
  BbsHome home_;
  catalogue::DisksHome disks_;
  std::string catalogue_dir_, disks_shown_;
  bool last_done_ = false;  // the journal begin found is a finished operation's
  bbs::File groups_, areas_, journal_;
};

// Works out and carries out the step in one transaction (the commands and
// the screen): DISKS.DAT's and the BBS files' failures alike are returned,
// once, with what was left as it was in the notes. On success the
// catalogue follows the files.
bbs::Status apply_step(catalogue::Catalogue& cat, std::size_t index, Direction d, bool holds_bbs_lock,
                   std::size_t* areas_rewritten = nullptr, std::size_t piece_records = bbs::update_piece_records);

// At every start, before anything else: a pending journal is put back when
// every record it names holds its old bytes, its new bytes or a mix;
// otherwise it stays, and `failed` says that writes are refused. The lines
// say what was found and done, with the way out.
struct Recovery {
  std::vector<std::string> lines;
  bool failed = false;
  bool told = false;  // lines of an earlier recovery, not yet seen
};
// `lock_bbs`: take the BBS lock (waiting up to `wait`); false when the
// caller holds it.
Recovery recover(const catalogue::Catalogue& cat, bool lock_bbs = true,
                 std::chrono::milliseconds wait = std::chrono::seconds(10));
// The lines were seen by a person: a recovery's note is let go.
void recovery_seen(const catalogue::Catalogue& cat);
// Read only, for a listing: the journal's lines (pending, or a recovery
// not yet seen); nothing is written.
Recovery journal_notes(const catalogue::Catalogue& cat);
// For the screen's saves: the failure that refuses a write while a journal
// is pending, or nothing.
std::optional<bbs::Failure> pending_refusal(const catalogue::Catalogue& cat);

// `varnel recover`: put back what can be of a pending journal (the records
// changed by someone else are left and named), or with `discard` keep it
// aside under a new name, nothing applied.
struct RecoverResult {
  enum class Kind { nothing, done, would_do, refused, failed };
  Kind kind = Kind::nothing;
  std::vector<std::string> lines;
  Plan writes;  // what is (or would be) written: `was` found, `will` put back
};
RecoverResult recover_pending(const catalogue::Catalogue& cat, bool dry_run, bool discard, bool lock_bbs);

// Undoing the last done operation.
struct UndoResult {
  enum class Kind { done, would_do, nothing, refused, failed };
  Kind kind = Kind::nothing;
  std::string message;
  Plan writes;  // for the dry run: what the undo would write
};
UndoResult undo_last(const catalogue::Catalogue& cat, bool dry_run, bool lock_bbs = true);

}  // namespace mount
