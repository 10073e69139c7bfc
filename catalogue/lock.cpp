// SPDX-License-Identifier: MIT
#include "catalogue/lock.h"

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

namespace catalogue {

CatalogueLock::~CatalogueLock() { release(); }

CatalogueLock::CatalogueLock(CatalogueLock&& other) noexcept
    : fd_(other.fd_), holder_(other.holder_), error_(other.error_), dir_(std::move(other.dir_)) {
  other.fd_ = -1;
}

CatalogueLock& CatalogueLock::operator=(CatalogueLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    holder_ = other.holder_;
    error_ = other.error_;
    dir_ = std::move(other.dir_);
    other.fd_ = -1;
  }
  return *this;
}

void CatalogueLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

CatalogueLock::Outcome CatalogueLock::take(const std::string& dir, std::chrono::milliseconds wait) {
  release();
  dir_ = dir;
  holder_ = 0;
  error_ = 0;
  // Not O_PATH: flock needs a descriptor that refers to the open directory.
  // Close-on-exec, so a DOS shell started from here does not inherit it.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return Outcome::failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return Outcome::taken;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = errno;
      ::close(fd);
      return Outcome::failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  holder_ = flock_holder(fd);
  ::close(fd);
  return Outcome::busy;
}

std::string CatalogueLock::message() const {
  if (error_ != 0) return "Unable to lock " + dir_ + ": " + bbs::describe_errno(error_);
  return "DISKS.DAT is in use by another varnel (process " +
         (holder_ > 0 ? std::to_string(holder_) : std::string("unknown")) + ")";
}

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
