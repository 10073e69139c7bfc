// SPDX-License-Identifier: MIT
#include "shell/commands/disk_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <unistd.h>

#include "cp437/cp437.h"
#include "bbs/file_io.h"
#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "catalogue/catalogue.h"
#include "mount/journal.h"
#include "mount/media/presence.h"
#include "mount/mount.h"
#include "shell/commands/arguments.h"
#include "shell/commands/follow_command.h"
#include "shell/commands/record_changes.h"
#include "signals/signals.h"

namespace shell {

namespace {

#ifndef VARNEL_VERSION
#error "VARNEL_VERSION must be defined"
#endif

constexpr const char* usage_text =
    "Usage: varnel                    the full-screen program\n"
    "       varnel --help | -h | --version\n"
    "       varnel disks              list the disks\n"
    "       varnel mount DISK [--drive LETTER] [--device N] [--dry-run] [--wait SECONDS]\n"
    "       varnel dismount DISK [--dry-run] [--wait SECONDS]\n"
    "       varnel undo [--dry-run] [--wait SECONDS]\n"
    "       varnel recover [--dry-run] [--discard] [--wait SECONDS]\n"
    "       varnel follow [--once] [--dry-run] [--check]\n"
    "\n"
    "mount and dismount do what accepting the Mount and Dismount forms with F2\n"
    "does, with the disk's stored drive, device and options. DISK is a group\n"
    "number or a group's name (case and the online or offline mark ignored).\n"
    "undo puts back what the last mount or dismount wrote, when nothing has\n"
    "changed those records since. recover puts back what it can of an operation\n"
    "cut short that a start could not put back whole (records changed since by\n"
    "another program are left and named); --discard keeps its journal aside\n"
    "under a new name and applies nothing.\n"
    "follow mounts each disk of MEDIA.CFG when its medium is mounted, and\n"
    "dismounts it when the medium goes; --once does it once, --check says for\n"
    "each line where its medium is and what follow would do.\n"
    "\n"
    "  --drive LETTER   store this drive first (one letter, or \"\" for none)\n"
    "  --device N       store this device number first (0 to 255)\n"
    "  --dry-run        change nothing; show every field that would change\n"
    "  --discard        recover: keep the journal aside, apply nothing\n"
    "  --wait SECONDS   wait that long for another varnel to let go of DISKS.DAT\n"
    "  --once           follow: one pass, then exit\n"
    "  --check          follow: change nothing; say what each line of MEDIA.CFG finds\n"
    "  --help, -h       this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "disks prints one line per disk, fields separated by tabs: group number,\n"
    "name, drive (- for none), device and state (online, offline or -).\n"
    "\n"
    "Environment:\n"
    "  RA               the BBS system directory, which holds FGROUPS.RA and FILES.RA\n"
    "  VMOUSE           NO: no mouse\n"
    "  VPALETTE         TERMINAL: the terminal's own 16 colours, not the PC's\n"
    "  COMSPEC, SHELL   the DOS Shell's interpreter (COMSPEC, else SHELL, else /bin/sh)\n"
    "  NO_COLOR         set and not empty: monochrome\n"
    "  ESCDELAY         milliseconds a lone Esc waits for a key (default 25)\n"
    "  TERM, LANG       the terminal and the character set (also LC_ALL, LC_CTYPE)\n"
    "\n"
    "DISKS.DAT is in the current directory. Exit status: 0 done, 1 a file\n"
    "cannot be opened (or nothing to undo, or a record changed since),\n"
    "2 usage error, 3 a read or write failed, 4 DISKS.DAT or the BBS files\n"
    "are in use, 5 an operation cut short is pending (see recover). See varnel(1).\n";

// ------------------------------------------------------------ output

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  void put(std::string_view s) {
    // The first error sticks and turns later calls into nothing, so the commands print without
    // checking and finish looks once at the end.
    while (!s.empty() && !error_) {
      const ssize_t n = ::write(fd_, s.data(), s.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A return of 0 sets no errno; EIO takes its place so that error() is not 0 and the loss
        // is noticed.
        error_ = n < 0 ? errno : EIO;
        break;
      }
      s.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// ------------------------------------------------------------ texts

bool blank(char c) { return c == ' '; }
// Folds A to Z only, whatever the locale. Accented letters of code page 437 stay as they are and
// must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string trim_right(std::string s) {
  while (!s.empty() && blank(s.back())) s.pop_back();
  return s;
}


bool same_blind(const std::string& a, const std::string& b) {
  // Equal lengths are needed before the loop, which uses positions of `a` in `b`.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The exit status a failure gives: the one place that decides it.
int status_of(const bbs::Failure& failure) {
  switch (failure.kind) {
    case bbs::Failure::Kind::open:
    case bbs::Failure::Kind::no_system_dir: return exit_open_failed;
    case bbs::Failure::Kind::in_use: return exit_in_use;
    case bbs::Failure::Kind::pending: return exit_pending;
    default: return exit_io_failed;
  }
}

// ------------------------------------------------------------ the commands

class Session {
 public:
  // Keeps a reference to the context, so the context must outlive the Session.
  Session(const CommandContext& ctx) : ctx_(ctx), out_(ctx.out_fd), err_(ctx.err_fd) {}

  // A message on stderr, filtered, with the program's name.
  int fail(int status, const std::string& cp437_message) {
    // Expects code page 437 and converts it here. Text that has been through shown already belongs
    // in usage instead, or it would be converted twice.
    err_.put("varnel: " + shown(cp437_message) + "\n");
    if (status == exit_usage) err_.put("Try 'varnel --help'.\n");
    return status;
  }
  // The failure, then what it left as it was, a line each.
  int fail(const bbs::Failure& failure) {
    const int status = fail(status_of(failure), failure.message());
    for (const std::string& n : failure.notes) err_.put("varnel: " + shown(n) + "\n");
    return status;
  }
  // For messages whose variable parts were made fit for the terminal beforehand, as parse does
  // with shown_arg.
  int usage(const std::string& already_shown) {
    err_.put("varnel: " + already_shown + "\nTry 'varnel --help'.\n");
    return exit_usage;
  }
  int finish(int status) {
    // Output that was lost must not pass for success, so exit_done turns into exit_io_failed. A
    // status that already tells of a failure is kept.
    if (out_.error()) {
      err_.put(std::string("varnel: cannot write to standard output: ") + std::strerror(out_.error()) + "\n");
      return status == exit_done ? exit_io_failed : status;
    }
    return status;
  }

  int run(const Invocation& r);

 private:
  int run_disks();
  int run_disk_command(const Invocation& r);
  int run_undo(const Invocation& r);
  int run_recover(const Invocation& r);
  void print_plan(const catalogue::Catalogue& cat, const mount::Plan& p, const std::string& disks_path);
  std::optional<int> take_lock(LockOutcome& lock, unsigned wait_seconds);
  std::optional<int> take_bbs_lock(LockOutcome& lock, unsigned wait_seconds);
  // The catalogue's lock, then the BBS's, held while `locks` lives, and the
  // catalogue's directories set from them.
  struct Locks {
    LockOutcome catalogue, bbs;
  };
  std::optional<int> take_both_locks(Locks& locks, unsigned wait_seconds, catalogue::Catalogue& cat);
  std::optional<int> recover(const catalogue::Catalogue& cat);
  std::optional<int> load(catalogue::Catalogue& cat);
  std::variant<std::size_t, int> find_disk(const catalogue::Catalogue& cat, const std::string& arg);
  int dry_run(const catalogue::Catalogue& cat, std::size_t index, bool mounting);
  // Said on stderr; a recovery's lines count as seen when a person reads
  // that.
  void tell(const mount::Recovery& r, const catalogue::Catalogue& cat, bool may_write);
  std::string describe(const catalogue::Catalogue& cat, std::size_t index, bool mounting) const;
  bool utf8_for(std::string_view text) const { return !plain_text(text) && ctx_.utf8(); }
  std::string shown(std::string_view text) const { return shown_text(text, utf8_for(text)); }

  const CommandContext& ctx_;
  Output out_, err_;
  // Whether this run owns the catalogue and so may put back a journal.
  bool may_recover_ = true;
  // Whether this run holds the BBS directory's lock.
  bool holds_bbs_lock_ = false;
};

std::optional<int> Session::take_lock(LockOutcome& lock, unsigned wait_seconds) {
  // Without a lock function in the context the command goes on unlocked. The outcome is stored in
  // the caller's variable because the caller still needs its dir_fd for the catalogue.
  if (!ctx_.take_lock) return std::nullopt;
  lock = ctx_.take_lock(ctx_.start_dir, wait_seconds);
  // A holder of 0 means the process is not known, and the message then leaves it out.
  if (lock.state == LockOutcome::State::in_use)
    return fail(exit_in_use, "DISKS.DAT is in use by another varnel" +
                                 (lock.holder ? " (process " + std::to_string(lock.holder) + ")" : std::string()));
  // The directory that holds the catalogue cannot be opened or locked.
  if (lock.state == LockOutcome::State::failed) return fail(exit_open_failed, lock.message);
  return std::nullopt;
}

// An operation cut short by a kill or a crash is put back before anything
// else reads the files; said on stderr. When it cannot be, nothing goes on.
// Another catalogue over the same BBS waits for this one, and this one for
// it: their passes over FILES.RA never overlap.
std::optional<int> Session::take_bbs_lock(LockOutcome& lock, unsigned wait_seconds) {
  // Taken after the DISKS.DAT lock by both callers. Keep that order: two runs that took the pair
  // in opposite orders could each wait for the other.
  if (!ctx_.take_bbs_lock) return std::nullopt;
  lock = ctx_.take_bbs_lock(ctx_.system_dir, wait_seconds);
  if (lock.state == LockOutcome::State::in_use) return fail(exit_in_use, lock.message);
  // A BBS directory that does not open is said by the files' own opening.
  if (lock.state == LockOutcome::State::failed && !lock.message.empty()) return fail(exit_open_failed, lock.message);
  // Still false when the lock failed without a message, a case that goes on. recover reads this
  // flag, so it must be set before recover runs.
  holds_bbs_lock_ = lock.state == LockOutcome::State::taken;
  return std::nullopt;
}

void Session::tell(const mount::Recovery& r, const catalogue::Catalogue& cat, bool may_write) {
  for (const std::string& line : r.lines) err_.put("varnel: " + shown(line) + "\n");
  if (r.told && may_write) mount::recovery_seen(cat);
}

std::optional<int> Session::recover(const catalogue::Catalogue& cat) {
  // A mount, a dismount or an undo holds the BBS lock already.
  const mount::Recovery r = mount::recover(cat, !holds_bbs_lock_);
  tell(r, cat, true);
  if (r.failed) return exit_pending;
  return std::nullopt;
}

std::optional<int> Session::load(catalogue::Catalogue& cat) {
  // The directories must be set before recover and the loading, which get them only through `cat`.
  cat.start_dir = ctx_.start_dir;
  cat.system_dir = ctx_.system_dir;
  if (may_recover_)
    if (const auto status = recover(cat)) return status;
  // Recovery comes first, so that the groups and disks are read from files already put back. Each
  // step's failure is printed here, and the caller only has to return the status.
  if (bbs::Status s = catalogue::load_groups(cat); s.failed()) return fail(s.failure());
  if (bbs::Status s = catalogue::load_disks(cat); s.failed()) return fail(s.failure());
  return std::nullopt;
}

std::variant<std::size_t, int> Session::find_disk(const catalogue::Catalogue& cat, const std::string& arg) {
  std::vector<std::size_t> found;
  if (const auto n = parse_unsigned(arg, 65535)) {
    for (std::size_t i = 0; i < cat.group_count(); ++i)
      if (cat.entries[i].disk.group_number() == *n) found.push_back(i);
    if (found.empty()) return usage("no group " + std::to_string(*n));
  } else {
    if (const auto wanted = to_cp437(arg, utf8_for(arg))) {
      const std::string key = mount::unmarked_name(*wanted);
      for (std::size_t i = 0; i < cat.group_count(); ++i)
        if (same_blind(mount::unmarked_name(cat.entries[i].group.name), key)) found.push_back(i);
    }
    if (found.empty()) return usage("no group named " + shown_arg(arg, utf8_for(arg)));
    if (found.size() > 1) {
      std::string numbers;
      for (std::size_t i : found)
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(cat.entries[i].disk.group_number());
      return usage(shown_arg(arg, utf8_for(arg)) + " names several groups (" + numbers + "): give the group number");
    }
  }
  const std::size_t i = found.front();
  if (cat.entries[i].group.disk_tag == 0)
    return usage("group " + std::to_string(cat.entries[i].disk.group_number()) + " \"" +
                 shown(mount::unmarked_name(cat.entries[i].group.name)) + "\" is not a disk");
  return i;
}

// "group 3 "Name"", and for a mount the drive and device it goes to.
std::string Session::describe(const catalogue::Catalogue& cat, std::size_t index, bool mounting) const {
  return shown(mount::disk_words(cat, index, mounting));
}

int Session::run(const Invocation& r) {
  switch (r.verb) {
    case Verb::help: out_.put(usage_text); return finish(exit_done);
    case Verb::version: out_.put("varnel " VARNEL_VERSION "\n"); return finish(exit_done);
    case Verb::disks: return finish(run_disks());
    case Verb::mount:
    case Verb::dismount: return finish(run_disk_command(r));
    case Verb::undo: return finish(run_undo(r));
    case Verb::recover: return finish(run_recover(r));
    case Verb::follow: return run_follow(FollowOptions{r.once, r.dry_run, r.check}, ctx_);
  }
  return exit_usage;
}

// Online when the name carries the mount's shape, offline the dismount's.
std::string_view state_of(const bbs::GroupRecord& g) {
  switch (mount::name_state(g)) {
    case mount::NameState::online: return "online";
    case mount::NameState::offline: return "offline";
    case mount::NameState::unmarked: break;
  }
  return "-";
}

// A sixth field where a media file exists: "medium" when the disk's medium
// is mounted now, "no-medium" when it is not, "-" for a disk in no line.
std::string medium_column(const media::Presence& p, std::size_t index) {
  if (!p.has_media_file) return {};
  if (index >= p.present.size() || !p.present[index]) return "\t-";
  return *p.present[index] ? "\tmedium" : "\tno-medium";
}

int Session::run_disks() {
  catalogue::Catalogue cat;
  // Listing needs no lock; while another varnel holds it, that one has
  // already put back whatever was cut short.
  // A listing writes nothing (completion runs it): a pending journal or a
  // recovery not yet seen is only said, the latter let go once a person
  // has read it on a terminal.
  may_recover_ = false;
  if (const auto status = load(cat)) return *status;
  tell(mount::journal_notes(cat), cat, ::isatty(ctx_.err_fd) == 1);
  std::map<std::uint16_t, bbs::GroupRecord> records;
  const std::string groups = bbs::group_file_path(cat.system_dir);
  if (bbs::Status s = bbs::read_groups(groups, [&](std::uint16_t n, const bbs::GroupRecord& g) {
        if (!g.is_empty()) records.emplace(n, g);
      });
      s.failed())
    return fail(s.failure());
  // With a media file, whether each disk's medium is mounted now.
  const media::Presence on_media = media::presence(cat);
  if (!on_media.error.empty()) err_.put("varnel: " + cp437::path_for_terminal(on_media.error, ctx_.utf8()) + "\n");
  bool any = false;
  for (std::size_t i = 0; i < cat.group_count(); ++i) {
    if (cat.entries[i].group.disk_tag == 0) continue;
    any = true;
    const catalogue::DiskRecord& d = cat.entries[i].disk;
    const auto rec = records.find(d.group_number());
    if (rec == records.end()) return fail(bbs::Failure{bbs::Failure::Kind::missing_record, groups, 0, d.group_number()});
    const std::string_view state = state_of(rec->second);
    std::string name = rec->second.name();
    if (state != "-") name.resize(mount::group_mark_position);
    const std::string drive = d.drive().none() ? std::string("-") : shown(d.drive().text());
    out_.put(std::to_string(d.group_number()) + "\t" + shown(trim_right(name)) + "\t" + drive + "\t" +
             std::to_string(d.device()) + "\t" + std::string(state) + medium_column(on_media, i) + "\n");
  }
  // Not an error, but an empty output alone would leave the reader guessing;
  // standard output stays empty for scripts.
  if (!any) err_.put("varnel: no group is marked as a disk\n");
  return exit_done;
}

int Session::run_disk_command(const Invocation& r) {
  const bool mounting = r.verb == Verb::mount;
  Locks locks;
  catalogue::Catalogue cat;
  if (const auto status = take_both_locks(locks, r.wait_seconds, cat)) return *status;
  if (const auto status = load(cat)) return *status;
  const auto found = find_disk(cat, r.disk);
  if (const int* status = std::get_if<int>(&found)) return *status;
  const std::size_t index = std::get<std::size_t>(found);

  // As typing them on the form would.
  catalogue::DiskRecord& disk = cat.entries[index].disk;
  if (r.drive) disk.set_drive(*r.drive);
  if (r.device) disk.set_device(*r.device);

  // Both BBS files must open for rewriting before anything is written, so a
  // missing or locked-away file leaves DISKS.DAT as it was too.
  for (const std::string& path : {bbs::group_file_path(cat.system_dir), bbs::area_file_path(cat.system_dir)}) {
    bbs::File f;
    if (const bbs::Errno e = f.open(path, bbs::File::Mode::read_write))
      return fail(bbs::failure(bbs::Failure::Kind::open, path, e));
    // Opened only to see that it opens; nothing was written.
    (void)f.close();
  }

  if (r.dry_run) return dry_run(cat, index, mounting);

  std::size_t rewritten = 0;
  const std::string what = describe(cat, index, mounting);
  // From the first change on, a signal waits for the operation's end.
  signals::defer_ending_signals();
  const bbs::Status done = mount::apply_step(cat, index, mounting ? mount::Direction::mount : mount::Direction::dismount,
                                             holds_bbs_lock_, &rewritten);
  if (done.failed()) {
    const int status = fail(done.failure());
    err_.put("varnel: " + std::string(mounting ? "mount" : "dismount") + " of " + what + " did not finish\n");
    return status;
  }
  out_.put(shown(mount::result_text(cat, index, mounting, rewritten)) + "\n");
  return exit_done;
}

std::optional<int> Session::take_both_locks(Locks& locks, unsigned wait_seconds, catalogue::Catalogue& cat) {
  if (const auto status = take_lock(locks.catalogue, wait_seconds)) return status;
  if (const auto status = take_bbs_lock(locks.bbs, wait_seconds)) return status;
  cat.start_dir = ctx_.start_dir;
  cat.system_dir = ctx_.system_dir;
  cat.start_dir_fd = locks.catalogue.dir_fd;
  return std::nullopt;
}

int Session::run_undo(const Invocation& r) {
  Locks locks;
  catalogue::Catalogue cat;
  if (const auto status = take_both_locks(locks, r.wait_seconds, cat)) return *status;
  if (const auto status = recover(cat)) return *status;
  if (!r.dry_run) signals::defer_ending_signals();
  const mount::UndoResult u = mount::undo_last(cat, r.dry_run, !holds_bbs_lock_);
  switch (u.kind) {
    case mount::UndoResult::Kind::would_do: print_plan(cat, u.writes, cat.disks_path()); [[fallthrough]];
    case mount::UndoResult::Kind::done: out_.put(shown(u.message) + "\n"); return exit_done;
    case mount::UndoResult::Kind::nothing:
    case mount::UndoResult::Kind::refused: return fail(exit_open_failed, u.message);
    case mount::UndoResult::Kind::failed: return fail(exit_io_failed, u.message);
  }
  return exit_io_failed;
}

int Session::run_recover(const Invocation& r) {
  Locks locks;
  catalogue::Catalogue cat;
  if (const auto status = take_both_locks(locks, r.wait_seconds, cat)) return *status;
  if (!r.dry_run) signals::defer_ending_signals();
  const mount::RecoverResult got = mount::recover_pending(cat, r.dry_run, r.discard, !holds_bbs_lock_);
  if (got.kind == mount::RecoverResult::Kind::would_do && !r.discard) print_plan(cat, got.writes, got.writes.disks_path());
  const bool fine = got.kind != mount::RecoverResult::Kind::refused && got.kind != mount::RecoverResult::Kind::failed;
  for (const std::string& line : got.lines) {
    if (fine) out_.put(shown(line) + "\n");
    else err_.put("varnel: " + shown(line) + "\n");
  }
  if (got.kind == mount::RecoverResult::Kind::refused) return exit_pending;
  if (got.kind == mount::RecoverResult::Kind::failed) return exit_io_failed;
  return exit_done;
}

// Every field a plan writes, record by record: DISKS.DAT, the group
// record, the areas.
void Session::print_plan(const catalogue::Catalogue& cat, const mount::Plan& p, const std::string& disks_path) {
  const bool utf8 = ctx_.utf8();
  auto record_header = [&](const std::string& path, std::size_t k, const std::string& what) {
    out_.put(shown(path) + " record " + std::to_string(k) + ", " + what + ":\n");
  };
  auto show_changes = [&](const std::vector<FieldChange>& changes) {
    for (const FieldChange& c : changes) out_.put("  " + c.field + ": " + c.before + " -> " + c.after + "\n");
  };
  auto group_words = [&](std::uint16_t n) {
    for (std::size_t i = 0; i < cat.group_count(); ++i)
      if (cat.entries[i].disk.group_number() == n)
        return "group " + std::to_string(n) + " \"" + shown(mount::unmarked_name(cat.entries[i].group.name)) + "\"";
    return "group " + std::to_string(n);
  };

  const std::span<const std::uint8_t> before(p.disks_was), after(p.disks_will);
  constexpr std::size_t disk_size = catalogue::DiskRecord::size;
  const std::size_t records = (std::max(before.size(), after.size()) + disk_size - 1) / disk_size;
  for (std::size_t k = 0; k < records && (p.disks_was != p.disks_will || p.disks_existed != p.disks_will_exist); ++k) {
    const std::size_t at = k * disk_size;
    const bool in_old = at + disk_size <= before.size(), in_new = at + disk_size <= after.size();
    if (in_old && in_new) {
      const auto changes = changed_fields(disk_fields(), before.subspan(at, disk_size), after.subspan(at, disk_size), utf8);
      if (changes.empty()) continue;
      record_header(disks_path, k + 1, group_words(catalogue::DiskRecord(after.subspan(at, disk_size)).group_number()));
      show_changes(changes);
    } else if (in_new) {
      record_header(disks_path, k + 1, group_words(catalogue::DiskRecord(after.subspan(at, disk_size)).group_number()));
      out_.put("  added\n");
    } else if (in_old) {
      record_header(disks_path, k + 1, group_words(catalogue::DiskRecord(before.subspan(at, disk_size)).group_number()));
      out_.put("  removed\n");
    } else if (at < before.size()) {
      out_.put(shown(disks_path) + ": the last " + std::to_string(before.size() - at) + " bytes, not a whole record, dropped\n");
    }
  }
  const std::string groups = bbs::group_file_path(cat.system_dir);
  const bbs::GroupRecord was{std::span<const std::uint8_t>(p.group_was)};
  if (const auto changes = changed_fields(group_fields(), p.group_was, p.group_will, utf8); !changes.empty()) {
    record_header(groups, p.group_number, "group \"" + shown(was.name()) + "\"");
    show_changes(changes);
  }
  const std::string areas = bbs::area_file_path(cat.system_dir);
  for (std::size_t i = 0; i < p.areas.size(); ++i) {
    const bbs::AreaRecord a{p.areas.was_of(i)};
    record_header(areas, p.areas.records[i], "area \"" + shown(a.name()) + "\"");
    show_changes(changed_fields(area_fields(), p.areas.was_of(i), p.areas.will_of(i), utf8));
  }
}

int Session::dry_run(const catalogue::Catalogue& cat, std::size_t index, bool mounting) {
  // The plan itself, as the operation would work it out and carry it out.
  mount::Transaction t;
  mount::Plan plan;
  bbs::Status s = t.begin(cat, !holds_bbs_lock_);
  if (!s.failed()) s = t.plan(cat, index, mounting ? mount::Direction::mount : mount::Direction::dismount, &plan);
  t.end();
  if (s.failed()) return fail(s.failure());
  print_plan(cat, plan, cat.disks_path());
  out_.put(std::string("dry run, nothing written: ") + (mounting ? "mount of " : "dismount of ") +
           describe(cat, index, mounting) + " would rewrite " + mount::area_count_text(plan.areas_of_group) + "\n");
  return exit_done;
}

}  // namespace

int status_of_failure(const bbs::Failure& failure) { return status_of(failure); }

int run_disk_command(const std::vector<std::string>& args, const CommandContext& ctx) {
  Session session(ctx);
  // parse needs at least one argument, so an empty list has to be answered before it.
  if (args.empty()) return session.usage("no command");
  // The arguments are shown only in a usage error.
  const bool plain = std::all_of(args.begin(), args.end(), [](const std::string& a) { return plain_text(a); });
  // The locale is asked about only when some argument is not plain. parse returns either an
  // Invocation or a UsageError, so once the error is ruled out the get below cannot throw.
  auto parsed = parse(args, !plain && ctx.utf8());
  if (const UsageError* e = std::get_if<UsageError>(&parsed)) return session.usage(e->message);
  return session.run(std::get<Invocation>(parsed));
}

}  // namespace shell
