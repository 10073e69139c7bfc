// SPDX-License-Identifier: MIT
#include "bbs/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bbs {
namespace {

FaultPlan g_plan;
bool g_armed = false;

// Returns the injected errno for this operation, or 0.
Errno injected(FileOp op) {
  if (!g_armed) return 0;
  if (g_plan.only && *g_plan.only != op) return 0;
  ++g_plan.seen;
  if (g_plan.fail_at != 0 && g_plan.seen == g_plan.fail_at) return g_plan.error;
  return 0;
}

}  // namespace

void arm_faults(const FaultPlan& plan) {
  g_plan = plan;
  g_plan.seen = 0;
  g_armed = true;
}
void disarm_faults() { g_armed = false; }
long counted_operations() { return g_plan.seen; }

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Errno File::open(const std::string& path, Mode mode, unsigned permissions) {
  if (Errno e = injected(FileOp::open)) return e;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::read: flags |= O_RDONLY; break;
    case Mode::read_write: flags |= O_RDWR; break;
    case Mode::create_exclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

Errno File::read(void* buffer, std::size_t n, std::size_t* got) {
  *got = 0;
  if (Errno e = injected(FileOp::read)) return e;
  auto* p = static_cast<unsigned char*>(buffer);
  while (*got < n) {
    ssize_t r = ::read(fd_, p + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return 0;
}

Errno File::seek(std::uint64_t offset) {
  if (Errno e = injected(FileOp::seek)) return e;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  return 0;
}

Errno File::write(const void* buffer, std::size_t n) {
  if (Errno e = injected(FileOp::write)) return e;
  ssize_t w;
  do {
    w = ::write(fd_, buffer, n);
  } while (w < 0 && errno == EINTR);
  if (w < 0) return errno;
  // Regular files write whole records at once; a short count means the
  // device is full.
  if (static_cast<std::size_t>(w) != n) return ENOSPC;
  return 0;
}

Errno File::write_at(std::uint64_t offset, const void* buffer, std::size_t n) {
  if (Errno e = injected(FileOp::write)) return e;
  ssize_t w;
  do {
    w = ::pwrite(fd_, buffer, n, static_cast<off_t>(offset));
  } while (w < 0 && errno == EINTR);
  if (w < 0) return errno;
  if (static_cast<std::size_t>(w) != n) return ENOSPC;
  return 0;
}

Errno File::sync() {
  if (Errno e = injected(FileOp::sync)) return e;
  if (::fsync(fd_) < 0) return errno;
  return 0;
}

Errno File::close() {
  if (fd_ < 0) return 0;
  int fd = fd_;
  fd_ = -1;
  Errno e = injected(FileOp::close);
  if (::close(fd) < 0 && e == 0) e = errno;
  return e;
}

Errno rename_file(const std::string& from, const std::string& to) {
  if (Errno e = injected(FileOp::rename)) return e;
  if (::rename(from.c_str(), to.c_str()) < 0) return errno;
  return 0;
}

Errno remove_file(const std::string& path) {
  if (Errno e = injected(FileOp::remove)) return e;
  if (::unlink(path.c_str()) < 0) return errno;
  return 0;
}

Errno read_whole_file(const std::string& path, std::string* out) {
  out->clear();
  File f;
  if (Errno e = f.open(path, File::Mode::read)) return e;
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (Errno e = f.read(buf, sizeof buf, &got)) return e;
    out->append(buf, got);
    if (got < sizeof buf) break;
  }
  return f.close();
}

std::string describe_errno(Errno e) { return std::strerror(e); }

}  // namespace bbs
