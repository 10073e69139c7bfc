// SPDX-License-Identifier: MIT
// One program at a time owns a catalogue: an exclusive advisory lock
// (flock) on the start directory itself, held for the whole run. No lock
// file is made; the kernel drops the lock when the holder ends, however it
// ends. Every program that writes a start directory's DISKS.DAT takes it.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

#include "bbs/file_io.h"

namespace catalogue {

class CatalogueLock {
 public:
  enum class Outcome {
    taken,   // this process holds the lock
    busy,    // another process held it for the whole wait
    failed,  // the directory could not be opened or locked
  };

  CatalogueLock() = default;
  ~CatalogueLock();
  CatalogueLock(const CatalogueLock&) = delete;
  CatalogueLock& operator=(const CatalogueLock&) = delete;
  CatalogueLock(CatalogueLock&& other) noexcept;
  CatalogueLock& operator=(CatalogueLock&& other) noexcept;

  // Opens the directory and takes the lock, trying again for up to `wait`
  // while another process holds it (zero: once).
  Outcome take(const std::string& dir, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  void release();

  bool held() const { return fd_ >= 0; }
  // The locked directory, open for the whole run: Catalogue::start_dir_fd.
  int dir_fd() const { return fd_; }
  // After busy: the holder's process id, 0 when it cannot be found.
  pid_t holder() const { return holder_; }
  // After failed: why.
  bbs::Errno error() const { return error_; }
  // After busy or failed, the words for the operator:
  // "DISKS.DAT is in use by another varnel (process N)".
  std::string message() const;

 private:
  int fd_ = -1;
  pid_t holder_ = 0;
  bbs::Errno error_ = 0;
  std::string dir_;
};

// The process holding a flock on the file open as `fd`, from /proc/locks;
// 0 when none is listed.
pid_t flock_holder(int fd);

}  // namespace catalogue
