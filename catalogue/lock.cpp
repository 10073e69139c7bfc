// SPDX-License-Identifier: MIT
#include "catalogue/lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "bbs/paths.h"
#include "bbs/replace_file.h"
#include "catalogue/catalogue.h"

namespace catalogue {
namespace {

std::function<void()> g_refusal_hook;

void close_all(std::vector<int>& fds) {
  for (const int fd : fds) ::close(fd);  // closing drops the lock
  fds.clear();
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Not O_PATH: flock needs a descriptor that refers to the open directory.
// Close-on-exec, so a DOS shell started from here does not inherit it.
int open_dir(const std::string& dir) { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

DirectoryLock::~DirectoryLock() { release(); }

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : fds_(std::move(other.fds_)), holder_(other.holder_), error_(other.error_),
      failed_dir_(std::move(other.failed_dir_)) {
  other.fds_.clear();
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    release();
    fds_ = std::move(other.fds_);
    holder_ = other.holder_;
    error_ = other.error_;
    failed_dir_ = std::move(other.failed_dir_);
    other.fds_.clear();
  }
  return *this;
}

void DirectoryLock::release() { close_all(fds_); }

DirectoryLock::Outcome DirectoryLock::open_failed(const std::string& dir, bbs::Errno e) {
  error_ = e;
  failed_dir_ = dir;
  return Outcome::failed;
}

DirectoryLock::Outcome DirectoryLock::take_all(std::vector<int> fds, const std::vector<std::string>& names,
                                               std::chrono::milliseconds wait, bool held_by_us_counts) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // A refusal whose holder is not listed met a lock let go in the
  // meantime: tried again before the holder is called unknown.
  int unnamed_refusals = 0;
  constexpr int retries_when_unnamed = 3;
  for (;;) {
    std::size_t locked = 0;
    int busy_fd = -1;
    for (; locked < fds.size(); ++locked) {
      if (::flock(fds[locked], LOCK_EX | LOCK_NB) == 0) continue;
      if (errno == EINTR) {
        --locked;  // again, the same one
        continue;
      }
      if (errno != EWOULDBLOCK) {
        const bbs::Errno e = errno;
        close_all(fds);
        return open_failed(names[locked], e);
      }
      if (g_refusal_hook) g_refusal_hook();
      if (held_by_us_counts && flock_holder(fds[locked]) == ::getpid()) continue;
      busy_fd = fds[locked];
      break;
    }
    if (busy_fd < 0) {
      fds_ = std::move(fds);
      return Outcome::taken;
    }
    // Let go of those taken, so that a taker waiting the other way round
    // gets through.
    for (std::size_t i = 0; i < locked; ++i) (void)::flock(fds[i], LOCK_UN);
    if (std::chrono::steady_clock::now() >= deadline) {
      holder_ = flock_holder(busy_fd);
      if (holder_ == 0 && unnamed_refusals++ < retries_when_unnamed) continue;
      close_all(fds);
      return Outcome::busy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string DirectoryLock::message_for(const std::string& who_is) const {
  if (error_ != 0) return "Unable to lock " + failed_dir_ + ": " + bbs::describe_errno(error_);
  return who_is + " in use by another varnel (process " +
         (holder_ > 0 ? std::to_string(holder_) : std::string("unknown")) + ")";
}

DirectoryLock::Outcome CatalogueLock::take(const std::string& start_dir, std::chrono::milliseconds wait) {
  release();
  const int start = open_dir(start_dir);
  if (start < 0) return open_failed(start_dir, errno);
  // DISKS.DAT may be a link into another start directory: its home is
  // locked too, or a program there and one here would both write it.
  Catalogue cat;
  cat.start_dir = start_dir;
  cat.start_dir_fd = start;
  // When its links lead nowhere that opens, the catalogue's reading and
  // saving say so; the start directory is locked all the same.
  int home = -1;
  std::vector<int> fds = {start};
  if (open_disks_home(cat, &home) == 0) {
    if (same_file(start, home)) {
      ::close(home);
    } else {
      fds.push_back(home);
    }
  }
  return take_all(std::move(fds), {start_dir, "the directory of " + start_dir + "/DISKS.DAT"}, wait, false);
}

DirectoryLock::Outcome HomeLock::take(const std::string& dir) {
  release();
  dir_ = dir;
  const int fd = open_dir(dir);
  if (fd < 0) return open_failed(dir, errno);
  return take_all({fd}, {dir}, std::chrono::milliseconds(0), true);
}

DirectoryLock::Outcome BbsLock::take(const std::string& system_dir, std::chrono::milliseconds wait) {
  release();
  dir_ = system_dir.empty() ? "/" : system_dir;
  const int ra = open_dir(dir_);
  if (ra < 0) return open_failed(dir_, errno);
  // The lock belongs to the files, wherever their links lead: a second RA
  // directory of links to the same pair meets the same lock.
  std::vector<int> fds;
  std::vector<std::string> names;
  for (const std::string& path : {bbs::group_file_path(system_dir), bbs::area_file_path(system_dir)}) {
    const std::string name = path.substr(path.rfind('/') + 1);
    int fd = -1;
    if (::faccessat(ra, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 || bbs::open_target_dir(ra, name, &fd) != 0)
      continue;
    if (std::any_of(fds.begin(), fds.end(), [&](int held) { return same_file(held, fd); })) {
      ::close(fd);
      continue;
    }
    fds.push_back(fd);
    names.push_back("the directory of " + path);
  }
  if (fds.empty()) {
    fds.push_back(ra);
    names.push_back(dir_);
  } else {
    ::close(ra);
  }
  // The BBS directory may be one of this program's catalogue directories,
  // locked through another opening: held already.
  return take_all(std::move(fds), names, wait, true);
}

bbs::Failure BbsLock::failure() const {
  if (error() != 0) return bbs::failure(bbs::Failure::Kind::open, dir_, error());
  return bbs::failure(bbs::Failure::Kind::in_use, dir_, 0, static_cast<unsigned>(holder()));
}

void set_refusal_hook(std::function<void()> hook) { g_refusal_hook = std::move(hook); }

pid_t flock_holder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->".
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream in(line);
    std::string number, type, advisory, access, where;
    long pid = 0;
    if (!(in >> number >> type) || type == "->") continue;
    if (!(in >> advisory >> access >> pid >> where)) continue;
    if (type == "FLOCK" && where == id && pid > 0) return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace catalogue
