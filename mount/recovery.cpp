// SPDX-License-Identifier: MIT
// Recovery at a start, `varnel recover`, and what a listing says of the
// journal.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mount/journal.h"
#include "mount/journal_files.h"

namespace mount {

namespace {

using K = bbs::Failure::Kind;
using files::Journal;

bool found_home(const catalogue::Catalogue& cat, BbsHome* home) {
  bool found = false;
  return !cat.system_dir.empty() && !find_bbs_home(cat.system_dir, home, &found).failed() && found;
}

// The most a journal of these BBS files can take, from FILES.RA's size now;
// a missing one counts as 256 MiB, so that the journal can still say what
// it holds while a 3 GiB file at its name is never read.
std::uint64_t bound_of(const BbsHome& home) {
  constexpr off_t missing = 256 << 20;
  struct stat a{};
  if (::stat(home.areas_path.c_str(), &a) != 0) a.st_size = missing;
  return journal_size_bound(static_cast<std::uint64_t>(a.st_size));
}

std::string left_behind(const Plan& p) { return what_of(p) + " was interrupted"; }

std::string recovered_line(const Plan& p) {
  return left_behind(p) + "; " + files::three_files + " are as they were before it";
}

// What a pending journal that stays says, with the way out.
std::string stays(const std::string& what, const std::string& why) {
  return what + ", and " + why + "; " + files::way_out();
}

// The lock of the catalogue a journal names: the same catalogue's (held
// already) or another's, which must not be running.
struct CatalogueHold {
  catalogue::HomeLock lock;
  std::optional<std::string> take(const Plan& p) {
    if (!p.disks_existed && !p.disks_will_exist) return std::nullopt;
    if (lock.take(p.catalogue_dir) == catalogue::HomeLock::Outcome::taken) return std::nullopt;
    return lock.message();
  }
};

// A pending journal, read, checked and ready to be put back.
struct Opened {
  Journal journal;
  Plan plan;
  files::BbsFiles files;
  files::CatalogueTarget cat;
  CatalogueHold hold;
  catalogue::BbsLock bbs_lock;
  std::string refusal;  // why nothing can be applied; empty when it can
  bool read = false;    // the plan was read
};

// Under the BBS lock: the journal, the files and its catalogue. A refusal
// says why, and then nothing is applied.
void open_pending(const catalogue::Catalogue& cat, const BbsHome& home, bool lock_bbs, std::chrono::milliseconds wait,
                  Opened* o) {
  if (lock_bbs) {
    if (!o->bbs_lock.goes_on(o->bbs_lock.take(cat.system_dir, wait))) {
      o->refusal = o->bbs_lock.failure().message();
      return;
    }
  }
  o->journal = files::open_journal(home, journal_file, true);
  if (o->journal.look != Journal::Look::found) {
    o->refusal = o->journal.why;
    return;
  }
  // Read first, so that whatever stops it can say what was cut short.
  if (!files::read_plan(o->journal, bound_of(home), &o->plan)) {
    o->refusal = o->journal.why;
    return;
  }
  o->read = true;
  if (bbs::Status s = o->files.open(home); s.failed()) {
    o->refusal = s->message();
    return;
  }
  if (const auto why = files::implausible(o->plan, o->files)) {
    o->refusal = o->journal.path + " is not a journal of these BBS files: " + *why;
    return;
  }
  if (const auto busy = o->hold.take(o->plan)) {
    o->refusal = *busy;
    return;
  }
  if (bbs::Status s = files::read_catalogue(o->plan, &o->cat); s.failed())
    o->refusal = s->message();
}

// A journal being written and never renamed into place: nothing was
// changed after it. Only under the BBS lock, as it may be another
// program's, being written now.
void remove_unfinished_journal(const catalogue::Catalogue& cat, const BbsHome& home, bool lock_bbs) {
  const std::string name = std::string(journal_file) + ".new";
  if (::faccessat(home.dir.fd(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) return;
  catalogue::BbsLock lock;
  if (lock_bbs && lock.take(cat.system_dir) != catalogue::BbsLock::Outcome::taken) return;
  if (bbs::remove_file_at(home.dir.fd(), name) == 0) (void)bbs::sync_dir(home.dir.fd());
}

}  // namespace

Recovery recover(const catalogue::Catalogue& cat, bool lock_bbs, std::chrono::milliseconds wait) {
  Recovery r;
  catalogue::remove_save_leftovers(cat);
  BbsHome home;
  if (!found_home(cat, &home)) return r;
  remove_unfinished_journal(cat, home, lock_bbs);
  {
    Journal j = files::open_journal(home, journal_file, false);
    if (j.look == Journal::Look::none) return r;
    if (j.look == Journal::Look::found && j.state != JournalState::pending) {
      if (j.state != JournalState::recovered) return r;
      Plan p;
      if (files::read_plan(j, bound_of(home), &p)) r.lines.push_back(recovered_line(p));
      r.told = true;
      return r;
    }
  }
  Opened o;
  open_pending(cat, home, lock_bbs, wait, &o);
  const std::string what = o.read ? left_behind(o.plan) : "an operation cut short left the journal " + home.journal_path();
  if (o.refusal.empty() && o.journal.state != JournalState::pending) return r;  // another start was first
  if (!o.refusal.empty()) {
    r.lines.push_back(stays(what, o.refusal));
    r.failed = true;
    return r;
  }
  files::RecordCheck check = files::check_records(o.plan, o.files, o.cat);
  if (check.status.failed()) {
    r.lines.push_back(stays(what, check.status->message()));
    r.failed = true;
    return r;
  }
  if (!check.left.empty()) {
    r.lines.push_back(stays(what, files::left_text(check.left)));
    r.failed = true;
    return r;
  }
  bbs::Status s = files::put_back(check.to_write, o.files);
  if (!s.failed()) s = files::restore_disks(o.plan, o.cat);
  if (!s.failed())
    if (bbs::Errno e = files::write_state(o.journal.file, JournalState::recovered))
      s = bbs::failure(K::write, o.journal.path, e);
  if (!s.failed()) s = o.files.close();
  if (s.failed()) {
    r.lines.push_back(stays(what, s->message()));
    r.failed = true;
    return r;
  }
  r.lines.push_back(recovered_line(o.plan));
  r.told = true;
  return r;
}

void recovery_seen(const catalogue::Catalogue& cat) {
  BbsHome home;
  if (!found_home(cat, &home)) return;
  // Busy: the one who holds it writes a journal of its own over the note.
  catalogue::BbsLock lock;
  if (lock.take(cat.system_dir) != catalogue::BbsLock::Outcome::taken) return;
  Journal j = files::open_journal(home, journal_file, true);
  if (j.look == Journal::Look::found && j.state == JournalState::recovered)
    (void)files::write_state(j.file, JournalState::rolled_back);
}

Recovery journal_notes(const catalogue::Catalogue& cat) {
  Recovery r;
  BbsHome home;
  if (!found_home(cat, &home)) return r;
  Journal j = files::open_journal(home, journal_file, false);
  if (j.look == Journal::Look::none) return r;
  if (j.look != Journal::Look::found || j.state == JournalState::pending) {
    Plan p;
    const bool read = j.look == Journal::Look::found && files::read_plan(j, bound_of(home), &p);
    r.lines.push_back((read ? left_behind(p) + " and is not put back yet: " : std::string()) +
                      (j.look == Journal::Look::found ? home.journal_path() + " is pending" : j.why) +
                      "; the next mount, dismount or undo puts it back, or 'varnel recover' does");
    r.failed = true;
    return r;
  }
  if (j.state == JournalState::recovered) {
    Plan p;
    if (files::read_plan(j, bound_of(home), &p)) r.lines.push_back(recovered_line(p));
    r.told = true;
  }
  return r;
}

std::optional<bbs::Failure> pending_refusal(const catalogue::Catalogue& cat) {
  BbsHome home;
  if (!found_home(cat, &home)) return std::nullopt;
  const Journal j = files::open_journal(home, journal_file, false);
  if (j.look == Journal::Look::none || (j.look == Journal::Look::found && j.state != JournalState::pending))
    return std::nullopt;
  bbs::Failure f = bbs::failure(K::pending, j.path, 0);
  if (!j.why.empty()) f.notes.push_back(j.why);
  return f;
}

RecoverResult recover_pending(const catalogue::Catalogue& cat, bool dry_run, bool discard, bool lock_bbs) {
  RecoverResult r;
  BbsHome home;
  if (!found_home(cat, &home)) {
    r.lines.push_back("nothing to recover: no journal beside " + home.groups_path);
    return r;
  }
  {
    const Journal j = files::open_journal(home, journal_file, false);
    if (j.look == Journal::Look::none || (j.look == Journal::Look::found && j.state != JournalState::pending)) {
      r.lines.push_back("nothing to recover: no operation cut short is pending in " + home.journal_path());
      return r;
    }
  }
  Opened o;
  if (discard) {
    if (lock_bbs) {
      if (!o.bbs_lock.goes_on(o.bbs_lock.take(cat.system_dir, std::chrono::seconds(10)))) {
        r.kind = RecoverResult::Kind::failed;
        r.lines.push_back(o.bbs_lock.failure().message());
        return r;
      }
    }
    // A name never used before, so no earlier discard is overwritten.
    for (unsigned n = 1;; ++n) {
      const std::string aside = std::string(journal_file) + ".discarded." + std::to_string(n);
      if (dry_run) {
        if (::faccessat(home.dir.fd(), aside.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) continue;
        r.kind = RecoverResult::Kind::would_do;
        r.lines.push_back("dry run, nothing written: " + home.journal_path() + " would be kept as " +
                          home.dir_path + "/" + aside + ", nothing of it applied");
        return r;
      }
      const bbs::Errno e = bbs::rename_file_no_replace_at(home.dir.fd(), journal_file, home.dir.fd(), aside);
      if (e == EEXIST) continue;
      bbs::Errno synced = e == 0 ? bbs::sync_dir(home.dir.fd()) : 0;
      if (e != 0 || synced != 0) {
        r.kind = RecoverResult::Kind::failed;
        r.lines.push_back("Unable to rename " + home.journal_path() + ": " + bbs::describe_errno(e ? e : synced));
        return r;
      }
      r.kind = RecoverResult::Kind::done;
      r.lines.push_back("kept " + home.journal_path() + " as " + home.dir_path + "/" + aside +
                        "; nothing of it was applied, and FGROUPS.RA, FILES.RA and DISKS.DAT stay as they are");
      return r;
    }
  }
  open_pending(cat, home, lock_bbs, std::chrono::seconds(10), &o);
  if (!o.refusal.empty()) {
    r.kind = RecoverResult::Kind::refused;
    r.lines.push_back(o.refusal + "; nothing was put back ('varnel recover --discard' keeps the journal aside)");
    return r;
  }
  files::RecordCheck check = files::check_records(o.plan, o.files, o.cat);
  if (check.status.failed()) {
    r.kind = RecoverResult::Kind::failed;
    r.lines.push_back(check.status->message());
    return r;
  }
  r.writes = check.to_write;
  const std::string left = check.left.empty() ? std::string() : "; " + files::left_text(check.left);
  if (dry_run) {
    r.kind = RecoverResult::Kind::would_do;
    r.lines.push_back("dry run, nothing written: recover would put back what " + what_of(o.plan) +
                      " wrote" + left);
    return r;
  }
  bbs::Status s = files::put_back(check.to_write, o.files);
  if (!s.failed() && std::find(check.left.begin(), check.left.end(), "DISKS.DAT") == check.left.end())
    s = files::restore_disks(o.plan, o.cat);
  if (!s.failed())
    if (bbs::Errno e = files::write_state(o.journal.file, JournalState::rolled_back))
      s = bbs::failure(K::write, o.journal.path, e);
  if (!s.failed()) s = o.files.close();
  if (s.failed()) {
    r.kind = RecoverResult::Kind::failed;
    r.lines.push_back(s->message() + "; the journal stays pending");
    return r;
  }
  r.kind = RecoverResult::Kind::done;
  r.lines.push_back("put back what " + what_of(o.plan) + " wrote" + left);
  return r;
}

}  // namespace mount
