// SPDX-License-Identifier: MIT
// One program at a time owns a catalogue, and one at a time changes a
// BBS's files: exclusive advisory locks (flock) on directories. No lock
// file is made; the kernel drops a lock when the holder ends, however it
// ends.
//   - The catalogue lock, held for the whole run by every program that
//     writes a start directory's DISKS.DAT: on the start directory and on
//     the directory of the file DISKS.DAT leads to through its symlinks, so
//     two start directories sharing one catalogue take turns.
//   - The BBS lock, held during a mount or a dismount: on the directories
//     that FGROUPS.RA and FILES.RA lead to through their symlinks, so two
//     catalogues, or two RA directories linked to one pair of files, take
//     turns.
#pragma once

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "bbs/file_io.h"
#include "bbs/status.h"

namespace catalogue {

// Locks on one or more directories, all of them or none.
class DirectoryLock {
 public:
  enum class Outcome {
    taken,   // this process holds every lock
    busy,    // another process held one for the whole wait
    failed,  // a directory could not be opened or locked
  };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;

  void release();
  bool held() const { return !fds_.empty(); }
  // The first directory locked, open while the lock is held.
  int dir_fd() const { return fds_.empty() ? -1 : fds_.front(); }
  // After busy: the holder's process id, 0 when it cannot be found.
  pid_t holder() const { return holder_; }
  // After failed: why, and of which directory.
  bbs::Errno error() const { return error_; }
  const std::string& failed_dir() const { return failed_dir_; }

 protected:
  // Takes the lock of each directory open in `fds` (given over, closed when
  // released or on failure), in order, trying again for up to `wait` while
  // another process holds one (zero: once). None is held while waiting, so
  // two takers never wait for each other. With `held_by_us_counts`, a lock
  // this process holds through another opening counts as taken.
  Outcome take_all(std::vector<int> fds, const std::vector<std::string>& names, std::chrono::milliseconds wait,
                   bool held_by_us_counts);
  Outcome open_failed(const std::string& dir, bbs::Errno e);
  // "Unable to lock DIR: reason", or after busy "WHO_IS in use by another
  // varnel (process N)".
  std::string message_for(const std::string& who_is) const;

 private:
  std::vector<int> fds_;
  pid_t holder_ = 0;
  bbs::Errno error_ = 0;
  std::string failed_dir_;
};

class CatalogueLock : public DirectoryLock {
 public:
  // Opens the start directory and the home of its DISKS.DAT and locks both.
  Outcome take(const std::string& start_dir, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // The locked start directory, open for the whole run: Catalogue::start_dir_fd.
  using DirectoryLock::dir_fd;
  // "DISKS.DAT is in use by another varnel (process N)".
  std::string message() const { return message_for("DISKS.DAT is"); }
};

// One catalogue's home directory alone, as another catalogue takes it to
// put back that one's journal: held already counts when it is this
// program's own.
class HomeLock : public DirectoryLock {
 public:
  Outcome take(const std::string& dir);
  std::string message() const { return message_for("The catalogue in " + dir_ + " is"); }

 private:
  std::string dir_;
};

class BbsLock : public DirectoryLock {
 public:
  // Locks the directories the BBS files lead to (the BBS directory itself
  // when neither is there; the root when `system_dir` is empty, as the
  // files' paths then are).
  Outcome take(const std::string& system_dir, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // After failed: the directory is not there or is no directory, which
  // the opening of the BBS files reports in its own words.
  bool dir_missing() const { return error() == ENOENT || error() == ENOTDIR; }
  // Whether an operation goes on after `got`: the lock is held, or there is
  // no BBS directory to lock (the files' opening says so).
  bool goes_on(Outcome got) const { return got == Outcome::taken || (got == Outcome::failed && dir_missing()); }
  // After busy: "FGROUPS.RA and FILES.RA are in use by another varnel
  // (process N)" (Failure::Kind::in_use); after failed: "Unable to lock DIR".
  bbs::Failure failure() const;

 private:
  std::string dir_;
};

// The process holding a flock on the file open as `fd`, from /proc/locks;
// 0 when none is listed.
pid_t flock_holder(int fd);

// Test seam: called each time an attempt finds a lock busy, before its
// holder is looked for.
void set_refusal_hook(std::function<void()> hook);

}  // namespace catalogue
