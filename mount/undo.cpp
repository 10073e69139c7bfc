// SPDX-License-Identifier: MIT
// `varnel undo`: the last done operation written back, when nothing has
// changed its records since.
#include <algorithm>

#include "mount/journal.h"
#include "mount/journal_files.h"

namespace mount {

namespace {

using files::Journal;

UndoResult said(UndoResult::Kind kind, std::string message) {
  UndoResult r;
  r.kind = kind;
  r.message = std::move(message);
  return r;
}

}  // namespace

UndoResult undo_last(const catalogue::Catalogue& cat, bool dry_run, bool lock_bbs) {
  {
    BbsHome home;
    bool found = false;
    const bool any = !find_bbs_home(cat.system_dir, &home, &found).failed() && found &&
                     (files::open_journal(home, journal_file, false).look != Journal::Look::none ||
                      files::open_journal(home, previous_journal_file, false).look != Journal::Look::none);
    if (!any) return said(UndoResult::Kind::nothing, "nothing to undo: no journal beside " + home.groups_path);
  }
  Transaction t;
  if (bbs::Status s = t.begin(cat, lock_bbs); s.failed()) {
    std::string m = s->message();
    for (const std::string& n : s->notes) m += "; " + n;
    return said(s->kind == bbs::Failure::Kind::open ? UndoResult::Kind::refused : UndoResult::Kind::failed,
                m + "; nothing was undone");
  }
  const BbsHome& home = t.bbs_home();
  // The last done operation: the journal's, or, when the last one failed
  // or was cut short and put back, the one before it.
  Journal j = files::open_journal(home, journal_file, false);
  if (j.look == Journal::Look::none || (j.look == Journal::Look::found && j.state != JournalState::done)) {
    Journal prev = files::open_journal(home, previous_journal_file, false);
    if (prev.look != Journal::Look::none) j = std::move(prev);
  }
  if (j.look == Journal::Look::none) return said(UndoResult::Kind::nothing, "nothing to undo: no journal beside " + home.groups_path);
  if (j.look != Journal::Look::found) return said(UndoResult::Kind::refused, j.why + "; nothing was undone");
  files::BbsFiles probe;
  if (bbs::Status s = probe.open(home); s.failed()) return said(UndoResult::Kind::refused, s->message() + "; nothing was undone");
  Plan p;
  if (!files::read_plan(j, journal_size_bound(files::size_of(probe.areas)), &p))
    return said(UndoResult::Kind::refused, j.why + "; nothing was undone");
  if (is_undo(p.operation) && j.state == JournalState::done)
    return said(UndoResult::Kind::nothing, "nothing to undo: the last operation was " + what_of(p));
  if (j.state != JournalState::done)
    return said(UndoResult::Kind::nothing, "nothing to undo: " + what_of(p) + " did not finish and was put back");
  if (const auto why = files::implausible(p, probe))
    return said(UndoResult::Kind::refused, j.path + " is not a journal of these BBS files: " + *why + "; nothing was undone");
  if ((p.disks_existed || p.disks_will_exist) && p.catalogue_dir != t.catalogue_dir())
    return said(UndoResult::Kind::refused, what_of(p) + " was done from the catalogue in " + p.catalogue_dir +
                                               "; undo it there. Nothing was undone");

  // Every record as the operation left it, or nothing is undone.
  auto refuse = [&](const std::string& what) {
    return said(UndoResult::Kind::refused, what + " was changed since " + what_of(p) + "; nothing was undone");
  };
  files::CatalogueTarget target;
  if (bbs::Status s = files::read_catalogue(p, &target); s.failed())
    return said(UndoResult::Kind::failed, s->message());
  std::string first;
  if (bbs::Status s = files::first_not_new(p, probe, &first); s.failed()) return said(UndoResult::Kind::failed, s->message());
  (void)probe.close();
  if (!first.empty()) return refuse(first);
  if (!files::disks_hold(target.bytes, p.disks_will_exist, p.disks_will)) return refuse("DISKS.DAT");

  Plan u = reversed(p);
  u.operation = p.operation == Operation::mount ? Operation::undo_mount : Operation::undo_dismount;
  const std::string counts = "DISKS.DAT, FGROUPS.RA record " + std::to_string(p.group_number) + " and " +
                             std::to_string(p.areas.size()) + (p.areas.size() == 1 ? " area record" : " area records");
  if (dry_run) {
    UndoResult r = said(UndoResult::Kind::would_do,
                        "dry run, nothing written: undo would put back " + counts + " as they were before " + what_of(p));
    r.writes = std::move(u);
    return r;
  }
  const Outcome o = t.carry_out(u);
  t.end();
  if (o.status.failed()) {
    std::string m = o.status->message();
    for (const std::string& n : o.notes) m += "; " + n;
    return said(UndoResult::Kind::failed, m + "; " + what_of(p) + " can still be undone");
  }
  return said(UndoResult::Kind::done, "undid " + what_of(p) + ": " + counts + " are as they were before it");
}

}  // namespace mount
