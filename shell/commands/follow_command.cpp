// SPDX-License-Identifier: MIT
#include "shell/commands/follow_command.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <variant>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "cp437/cp437.h"
#include "mount/media/media_file.h"
#include "mount/media/mount_table.h"
#include "mount/media/presence.h"
#include "mount/media/reconcile.h"
#include "signals/signals.h"
#include "shell/commands/follow_mount_layer.h"
#include "shell/commands/record_changes.h"

namespace shell {

namespace {

// How long the mount table must stay quiet before a pass: a medium that
// comes and goes within it does nothing.
constexpr int quiet_ms = 500;
// Between two tries of a lock that another varnel holds.
constexpr int lock_retry_ms = 250;

void put(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The ending signals and SIGHUP, blocked and read from a descriptor: none
// can land inside an operation, and the wait for the mount table sees them.
// One the caller ignored (nohup) stays ignored.
class Signals {
 public:
  ~Signals() {
    // What is left (a SIGHUP) is not delivered once they are unblocked.
    if (fd_ >= 0) {
      while (take()) {
      }
      ::close(fd_);
    }
    if (blocked_) sigprocmask(SIG_SETMASK, &old_, nullptr);
  }
  std::string open() {
    sigemptyset(&set_);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction now {};
      if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
      sigaddset(&set_, sig);
    }
    if (sigprocmask(SIG_BLOCK, &set_, &old_) != 0) return std::strerror(errno);
    blocked_ = true;
    fd_ = signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) return std::strerror(errno);
    return {};
  }
  int fd() const { return fd_; }
  // The next signal that came, 0 when none.
  int take() {
    signalfd_siginfo info{};
    if (::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
  }
  // Whether SIGTERM or SIGINT waits, without taking it.
  bool ending_waits() const {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1;
  }
  [[noreturn]] void end(int sig) {
    // Every other signal taken first: unblocked, one would end the program
    // by its own number.
    while (take()) {
    }
    ::close(fd_);
    fd_ = -1;
    sigprocmask(SIG_SETMASK, &old_, nullptr);
    blocked_ = false;
    signals::end_by_signal(sig);
  }

 private:
  sigset_t set_{}, old_{};
  bool blocked_ = false;
  int fd_ = -1;
};

using media::Decision;

class Follower {
 public:
  Follower(const FollowOptions& o, const CommandContext& ctx) : o_(o), ctx_(ctx) {}
  int run();

 private:
  int read_media(bool at_start);
  int pass();
  int check();
  // The lock, waited for as long as it takes (said once); nullopt once taken.
  std::optional<int> wait_for(follow_layer::Lock& lock, bool catalogue);
  void signal_came(int sig);
  void end_if_asked() {
    if (!signals_.ending_waits()) return;
    // A SIGHUP may come first; the ending one ends it.
    while (const int sig = signals_.take()) signal_came(sig);
  }

  int fail(int status, const std::string& text) {
    put(ctx_.err_fd, "varnel: " + text + "\n");
    return status;
  }
  int fail(const bbs::Failure& f) {
    const int status = fail(status_of_failure(f), shown(f.message()));
    for (const std::string& n : f.notes) put(ctx_.err_fd, "varnel: " + shown(n) + "\n");
    return status;
  }
  std::string shown(std::string_view cp437_text) const {
    return shown_text(cp437_text, !plain_text(cp437_text) && ctx_.utf8());
  }
  std::string shown_path(std::string_view path) const {
    return cp437::path_for_terminal(path, !plain_text(path) && ctx_.utf8());
  }

  // What a pass found: each line's disk, how it stands, what to do.
  struct Survey {
    catalogue::Catalogue cat;
    std::vector<media::MediaDisk> disks;
    std::vector<media::DiskNow> now;
    std::vector<std::optional<std::string>> where;
    std::vector<Decision> decisions;
  };
  // Loads the catalogue and reads the group records and the mount table.
  std::optional<int> survey(Survey& s, int start_dir_fd);
  std::string refusal(const Survey& s, std::size_t i) const;

  const FollowOptions& o_;
  const CommandContext& ctx_;
  std::string media_path_;
  std::optional<std::vector<media::MediaLine>> lines_;
  Signals signals_;
  media::TableMonitor monitor_;
  bool reread_ = false;
};

int Follower::read_media(bool at_start) {
  const auto path = media::media_file_path(ctx_.start_dir);
  if (!path) {
    lines_.reset();
    return fail(exit_open_failed, "no media file: " + shown_path(bbs::resolve_in_dir(ctx_.start_dir, "MEDIA.CFG")) +
                                      (at_start ? "" : "; nothing is done until there is one"));
  }
  media_path_ = *path;
  auto read = media::read_media_file(*path);
  if (const media::MediaError* e = std::get_if<media::MediaError>(&read)) {
    lines_.reset();
    return fail(e->unreadable ? exit_open_failed : exit_usage,
                shown_path(e->message) + (at_start ? "" : "; nothing is done until it is put right"));
  }
  lines_ = std::move(std::get<std::vector<media::MediaLine>>(read));
  return exit_done;
}

void Follower::signal_came(int sig) {
  if (sig == SIGTERM || sig == SIGINT) signals_.end(sig);
  if (sig == SIGHUP) reread_ = true;
}

std::optional<int> Follower::wait_for(follow_layer::Lock& lock, bool catalogue) {
  bool told = false;
  for (;;) {
    lock = catalogue ? follow_layer::try_catalogue_lock(ctx_.start_dir) : follow_layer::try_bbs_lock(ctx_.system_dir);
    if (lock.state == follow_layer::Lock::State::taken) return std::nullopt;
    if (lock.state == follow_layer::Lock::State::failed) return fail(exit_open_failed, shown(lock.message));
    if (!told) {
      put(ctx_.err_fd, "varnel: " + shown(lock.message) + "; waiting\n");
      told = true;
    }
    // Nothing is changed yet: an ending signal ends it here.
    pollfd p{signals_.fd(), POLLIN, 0};
    if (::poll(&p, 1, lock_retry_ms) > 0)
      while (const int sig = signals_.take()) signal_came(sig);
  }
}

std::optional<int> Follower::survey(Survey& s, int start_dir_fd) {
  catalogue::Catalogue& cat = s.cat;
  cat.start_dir = ctx_.start_dir;
  cat.system_dir = ctx_.system_dir;
  cat.start_dir_fd = start_dir_fd;
  if (bbs::Status st = catalogue::load_groups(cat); st.failed()) return fail(st.failure());
  if (bbs::Status st = catalogue::load_disks(cat); st.failed()) return fail(st.failure());
  auto found = media::find_media_disks(cat, *lines_);
  if (const media::MediaError* e = std::get_if<media::MediaError>(&found))
    return fail(exit_usage, shown_path(media_path_ + " " + e->message));
  s.disks = std::move(std::get<std::vector<media::MediaDisk>>(found));

  std::map<std::uint16_t, media::DiskState> states;
  if (bbs::Status st = bbs::read_groups(bbs::group_file_path(cat.system_dir),
                                        [&](std::uint16_t n, const bbs::GroupRecord& g) {
                                          states.emplace(n, follow_layer::state_of(g));
                                        });
      st.failed())
    return fail(st.failure());

  auto where = media::locate(s.disks);
  if (const std::string* e = std::get_if<std::string>(&where)) return fail(exit_io_failed, *e);
  s.where = std::move(std::get<0>(where));
  for (std::size_t i = 0; i < s.disks.size(); ++i) {
    const media::MediaDisk& d = s.disks[i];
    const catalogue::DiskRecord& rec = cat.entries[d.index].disk;
    media::DiskNow n;
    n.line = d.line.line;
    n.present = s.where[i].has_value();
    n.want_drive = d.line.drive;
    n.want_device = d.line.device.value_or(rec.device());
    const auto st = states.find(rec.group_number());
    n.state = st == states.end() ? media::DiskState::neither : st->second;
    n.drive = rec.drive();
    n.device = rec.device();
    s.now.push_back(n);
  }
  s.decisions = media::decide(s.now);
  return std::nullopt;
}

std::string Follower::refusal(const Survey& s, std::size_t i) const {
  std::size_t other = 0;
  for (std::size_t k = 0; k < s.disks.size(); ++k)
    if (s.disks[k].line.line == s.decisions[i].other_line) other = k;
  return "drive " + s.now[i].want_drive.text() + " goes to line " + std::to_string(s.decisions[i].other_line) + " (" +
         shown(follow_layer::disk_words(s.cat, s.disks[other].index)) + ")";
}

int Follower::pass() {
  if (!lines_) return exit_usage;
  follow_layer::Lock cat_lock, bbs_lock;
  // A dry run changes nothing, so it needs no lock and puts nothing back.
  if (!o_.dry_run) {
    if (const auto st = wait_for(cat_lock, true)) return *st;
    if (const auto st = wait_for(bbs_lock, false)) return *st;
    catalogue::Catalogue cat;
    cat.start_dir = ctx_.start_dir;
    cat.system_dir = ctx_.system_dir;
    cat.start_dir_fd = cat_lock.dir_fd;
    const follow_layer::Recovered r = follow_layer::recover(cat);
    for (const std::string& line : r.lines) put(ctx_.err_fd, "varnel: " + shown(line) + "\n");
    if (r.pending)
      return fail(exit_io_failed, "an operation cut short could not be put back; follow changes nothing until it is");
  }
  Survey s;
  if (const auto st = survey(s, cat_lock.dir_fd)) return *st;

  int status = exit_done;
  for (std::size_t i = 0; i < s.decisions.size(); ++i)
    if (s.decisions[i].action == Decision::Action::refuse)
      put(ctx_.out_fd, "line " + std::to_string(s.now[i].line) + ": " +
                           shown(follow_layer::disk_words(s.cat, s.disks[i].index)) + " not mounted: " + refusal(s, i) +
                           "\n");
  for (const std::size_t i : media::action_order(s.decisions)) {
    // Between two operations an ending signal ends the program.
    end_if_asked();
    const bool mounting = s.decisions[i].action == Decision::Action::mount;
    const std::size_t index = s.disks[i].index;
    if (o_.dry_run) {
      const std::string words = mounting
          ? follow_layer::mount_words(s.cat, index, s.now[i].want_drive, s.now[i].want_device)
          : follow_layer::disk_words(s.cat, index);
      put(ctx_.out_fd, std::string(mounting ? "would mount " : "would dismount ") + shown(words) + "\n");
      continue;
    }
    const follow_layer::Done d = mounting ? follow_layer::mount(s.cat, index, s.now[i].want_drive, s.now[i].want_device)
                                          : follow_layer::dismount(s.cat, index);
    for (const bbs::Failure& f : d.failures) {
      const int st = fail(f);
      if (status == exit_done) status = st;
    }
    if (!d.line.empty()) put(ctx_.out_fd, shown(d.line) + "\n");
    else fail(status, std::string(mounting ? "mount" : "dismount") + " of " + shown(d.words) + " did not finish");
  }
  return status;
}

int Follower::check() {
  Survey s;
  if (const auto st = survey(s, -1)) return *st;
  for (std::size_t i = 0; i < s.disks.size(); ++i) {
    const media::DiskNow& n = s.now[i];
    std::string what;
    switch (s.decisions[i].action) {
      case Decision::Action::mount:
        what = "mount: " + shown(follow_layer::mount_words(s.cat, s.disks[i].index, n.want_drive, n.want_device));
        break;
      case Decision::Action::dismount: what = "dismount"; break;
      case Decision::Action::refuse: what = "not mounted: " + refusal(s, i); break;
      case Decision::Action::none: what = n.present ? "nothing: mounted so" : "nothing: offline"; break;
    }
    put(ctx_.out_fd, "line " + std::to_string(n.line) + "\t" +
                         shown(follow_layer::disk_words(s.cat, s.disks[i].index)) + "\t" +
                         shown_path(s.disks[i].line.medium.text()) + "\t" +
                         (s.where[i] ? "present at " + shown_path(*s.where[i]) : std::string("absent")) + "\t" + what +
                         "\n");
  }
  return exit_done;
}

int Follower::run() {
  if (const int st = read_media(true)) return st;
  if (o_.check) return check();
  if (const std::string e = signals_.open(); !e.empty()) return fail(exit_io_failed, "Unable to take the signals: " + e);
  const bool follows = !o_.once && !o_.dry_run;
  if (follows)
    if (const std::string e = monitor_.open(); !e.empty()) return fail(exit_io_failed, e);
  const int first = pass();
  end_if_asked();
  // A media file that names what is not there does nothing at all.
  if (!follows || first == exit_usage) return first;
  for (;;) {
    pollfd p[2] = {{monitor_.fd(), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(exit_io_failed, std::string("Unable to wait for the mount table: ") + std::strerror(errno));
    }
    while (const int sig = signals_.take()) signal_came(sig);
    bool changed = monitor_.drain();
    // Until the table has been quiet for a moment.
    while (changed) {
      if (::poll(p, 2, quiet_ms) <= 0) break;
      while (const int sig = signals_.take()) signal_came(sig);
      monitor_.drain();
    }
    if (reread_) {
      reread_ = false;
      if (read_media(false) == exit_done) put(ctx_.err_fd, "varnel: " + shown_path(media_path_) + " read again\n");
    }
    (void)pass();
  }
}

}  // namespace

int run_follow(const FollowOptions& options, const CommandContext& ctx) {
  Follower f(options, ctx);
  return f.run();
}

}  // namespace shell
