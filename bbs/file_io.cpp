// SPDX-License-Identifier: MIT
#include "bbs/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bbs {
namespace {

// These globals are shared by every File and free function below with no lock, so the plan and the
// hooks must be set while no other thread does file operations. An operation that changes
// something usually goes through injected(), then changing(), then the system call, and reaches
// ran() only on success.
FaultPlan g_plan;
bool g_armed = false;
std::function<void(FileOp)> g_hook;
std::function<void(const FileChange&)> g_change_hook;

// Returns the injected errno for this operation, or 0.
Errno injected(FileOp op) {
  // Operations count only while armed and only when they match `only`: with `only` = write and
  // `fail_at` = 2, an open between two writes is skipped and the second write fails. The count
  // runs on past `fail_at`, so a fault strikes once per arming.
  if (!g_armed) return 0;
  if (g_plan.only && *g_plan.only != op) return 0;
  ++g_plan.seen;
  if (g_plan.fail_at != 0 && g_plan.seen == g_plan.fail_at) return g_plan.error;
  return 0;
}

void ran(FileOp op) {
  if (g_hook) g_hook(op);
}

void changing(const FileChange& c) {
  if (g_change_hook) g_change_hook(c);
}

}  // namespace

void set_change_hook(std::function<void(const FileChange&)> hook) { g_change_hook = std::move(hook); }

void arm_faults(const FaultPlan& plan) {
  g_plan = plan;
  // The count in the caller's plan is ignored, so each arming starts from zero.
  g_plan.seen = 0;
  g_armed = true;
}
// The plan itself is kept, so counted_operations() still gives the count after disarming.
void disarm_faults() { g_armed = false; }
long counted_operations() { return g_plan.seen; }
void set_operation_hook(std::function<void(FileOp)> hook) { g_hook = std::move(hook); }

Errno open_regular(int dir_fd, const char* path, int flags, unsigned permissions, int* out) {
  *out = -1;
  // Without O_NONBLOCK opening a FIFO waits for a writer, for ever.
  int fd;
  do {
    fd = ::openat(dir_fd, path, flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st;
  Errno e = 0;
  // The type is asked of the open descriptor, not of the path beforehand, so the file that was
  // checked is the one that is kept.
  if (::fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  // The error is already held in `e`, because close may change errno.
  if (e != 0) {
    ::close(fd);
    return e;
  }
  // O_NONBLOCK means nothing for a regular file; it stays set.
  *out = fd;
  return 0;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}
// The source is left at -1, otherwise both destructors would close the same descriptor.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
File& File::operator=(File&& other) noexcept {
  // Without this test a move onto itself would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Errno File::open(const std::string& path, Mode mode, unsigned permissions) {
  return open_at(AT_FDCWD, path, mode, permissions);
}

Errno File::open_at(int dir_fd, const std::string& name, Mode mode, unsigned permissions) {
  if (fd_ >= 0) (void)close();  // a reopened File lets go of its old file
  if (Errno e = injected(FileOp::open)) return e;
  int flags = 0;
  switch (mode) {
    case Mode::read: flags = O_RDONLY; break;
    case Mode::read_write: flags = O_RDWR; break;
    case Mode::create_exclusive: flags = O_RDWR | O_CREAT | O_EXCL; break;
    case Mode::read_own: flags = O_RDONLY | O_NOFOLLOW; break;
    case Mode::read_write_own: flags = O_RDWR | O_NOFOLLOW; break;
  }
  if (Errno e = open_regular(dir_fd, name.c_str(), flags, permissions, &fd_)) return e;
  if (mode == Mode::create_exclusive && g_change_hook) {
    FileChange c;
    c.op = FileOp::open;
    c.fd = fd_;
    c.dir_fd = dir_fd;
    c.name = name;
    changing(c);
  }
  ran(FileOp::open);
  return 0;
}

namespace {

// Reads until n bytes or the end of the file, continuing short reads;
// `read_once` is given how much is read already.
template <class ReadOnce>
Errno read_fully(void* buffer, std::size_t n, std::size_t* got, ReadOnce read_once) {
  *got = 0;
  if (Errno e = injected(FileOp::read)) return e;
  auto* p = static_cast<unsigned char*>(buffer);
  while (*got < n) {
    const ssize_t r = read_once(p + *got, n - *got, *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  ran(FileOp::read);
  return 0;
}

}  // namespace

Errno File::read(void* buffer, std::size_t n, std::size_t* got) {
  return read_fully(buffer, n, got, [&](void* into, std::size_t count, std::size_t) { return ::read(fd_, into, count); });
}

Errno File::read_at(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) {
  return read_fully(buffer, n, got, [&](void* into, std::size_t count, std::size_t done) {
    return ::pread(fd_, into, count, static_cast<off_t>(offset + done));
  });
}

Errno File::seek(std::uint64_t offset) {
  if (Errno e = injected(FileOp::seek)) return e;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  ran(FileOp::seek);
  return 0;
}

Errno File::write(const void* buffer, std::size_t n) {
  // pwrite leaves the file position alone, so it is fetched here and moved afterwards by the count
  // that went out, also on failure: from 100, with 30 of 50 bytes written, the next write starts
  // at 130.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return errno;
  std::size_t written = 0;
  const Errno e = write_at(static_cast<std::uint64_t>(at), buffer, n, &written);
  ::lseek(fd_, at + static_cast<off_t>(written), SEEK_SET);
  return e;
}

Errno File::write_at(std::uint64_t offset, const void* buffer, std::size_t n, std::size_t* written) {
  std::size_t done = 0;
  if (written) *written = 0;
  const auto* p = static_cast<const unsigned char*>(buffer);
  if (Errno e = injected(FileOp::write)) {
    // With `partial`, a write of 7 bytes puts out 3 and reports them in *written along with the
    // error, which lets a test reach the undo in replace_range.
    if (!g_plan.partial) return e;
    // A short write as a full device gives it: half, then the error.
    const std::size_t half = n / 2;
    ssize_t w;
    do {
      w = ::pwrite(fd_, p, half, static_cast<off_t>(offset));
    } while (w < 0 && errno == EINTR);
    if (written && w > 0) *written = static_cast<std::size_t>(w);
    return e;
  }
  // The change is announced once, as a whole, before the first byte goes out, so a throwing hook
  // leaves the file as it was. `bytes` points into the caller's buffer; a hook that keeps the
  // change must copy them.
  if (g_change_hook) {
    FileChange c;
    c.op = FileOp::write;
    c.fd = fd_;
    c.offset = offset;
    c.bytes = std::span<const std::uint8_t>(p, n);
    changing(c);
  }
  // A full device or a file-size limit writes less than asked; the next call
  // then either goes on or says why it cannot.
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A result of 0 would otherwise repeat the same call for ever. An n of 0 does not get here, as
    // the loop is not entered.
    if (w == 0) return ENOSPC;
    done += static_cast<std::size_t>(w);
    // Updated after each piece, so the count is right when a later piece fails; replace_range
    // relies on it.
    if (written) *written = done;
  }
  ran(FileOp::write);
  return 0;
}

Errno File::size(std::uint64_t* bytes) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  *bytes = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

Errno File::truncate(std::uint64_t bytes) {
  // Truncation counts as a write, so a plan for writes can hit it too; `partial` has no effect
  // here.
  if (Errno e = injected(FileOp::write)) return e;
  if (g_change_hook) {
    FileChange c;
    c.op = FileOp::write;
    c.fd = fd_;
    c.offset = bytes;
    c.truncate = true;
    changing(c);
  }
  int r;
  do {
    // A size above the present one lengthens the file with zero bytes. The file position does not
    // move.
    r = ::ftruncate(fd_, static_cast<off_t>(bytes));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return errno;
  ran(FileOp::write);
  return 0;
}

Errno replace_range(File& f, std::uint64_t offset, std::span<const std::uint8_t> now,
                    std::span<const std::uint8_t> was) {
  std::size_t written = 0;
  const Errno e = f.write_at(offset, now.data(), now.size(), &written);
  // When 4 of 10 new bytes went out, only the first 4 of `was` are put back. The restore is a
  // write of its own, so the hooks and the fault count see it as a further operation.
  if (e == 0 || written == 0) return e;
  // Only the bytes that went out changed: those get their old value back,
  // which fits wherever the new ones did. If even that fails, the first
  // error is still the one to report.
  (void)f.write_at(offset, was.data(), std::min(written, was.size()));
  return e;
}

Errno File::set_owner(uid_t owner, gid_t group) {
  if (Errno e = injected(FileOp::set_owner)) return e;
  if (::fchown(fd_, owner, group) != 0) return errno;
  ran(FileOp::set_owner);
  return 0;
}

Errno File::set_mode(unsigned mode) {
  if (Errno e = injected(FileOp::set_mode)) return e;
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return errno;
  ran(FileOp::set_mode);
  return 0;
}

Errno File::sync() {
  if (Errno e = injected(FileOp::sync)) return e;
  if (g_change_hook) {
    FileChange c;
    c.op = FileOp::sync;
    c.fd = fd_;
    changing(c);
  }
  if (::fsync(fd_) < 0) return errno;
  ran(FileOp::sync);
  return 0;
}

Errno File::close() {
  if (fd_ < 0) return 0;
  int fd = fd_;
  // `fd_` is cleared before anything can fail, and the descriptor is closed even when a fault is
  // injected, so a failed close neither leaks it nor leads to a second close. An injected error
  // takes precedence over a real one.
  fd_ = -1;
  Errno e = injected(FileOp::close);
  if (::close(fd) < 0 && e == 0) e = errno;
  return e;
}

namespace {

Errno rename_with(int from_dir, const std::string& from, int to_dir, const std::string& to, unsigned flags) {
  if (Errno e = injected(FileOp::rename)) return e;
  if (g_change_hook) {
    FileChange c;
    c.op = FileOp::rename;
    c.dir_fd = from_dir;
    c.name = from;
    c.to_dir_fd = to_dir;
    c.to_name = to;
    changing(c);
  }
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), flags) < 0) return errno;
  ran(FileOp::rename);
  return 0;
}

}  // namespace

Errno rename_file_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return rename_with(from_dir, from, to_dir, to, 0);
}

Errno rename_file_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return rename_with(from_dir, from, to_dir, to, RENAME_NOREPLACE);
}

Errno remove_file_at(int dir_fd, const std::string& name) {
  if (Errno e = injected(FileOp::remove)) return e;
  if (g_change_hook) {
    FileChange c;
    c.op = FileOp::remove;
    c.dir_fd = dir_fd;
    c.name = name;
    changing(c);
  }
  if (::unlinkat(dir_fd, name.c_str(), 0) < 0) return errno;
  ran(FileOp::remove);
  return 0;
}

namespace {

Errno sync_dir_once(int dir_fd) {
  if (Errno e = injected(FileOp::sync_dir)) return e;
  // fsync wants a descriptor opened for reading; an O_PATH one is not.
  int fd;
  do {
    fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  if (g_change_hook) {
    FileChange c;
    c.op = FileOp::sync_dir;
    c.fd = fd;
    try {
      changing(c);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  Errno e = ::fsync(fd) < 0 ? errno : 0;
  ::close(fd);
  if (e == 0) ran(FileOp::sync_dir);
  return e;
}

}  // namespace

Errno sync_dir(int dir_fd) {
  // A file system that cannot sync a directory (some network and FUSE
  // ones) says EINVAL: its entries are as safe as it makes them.
  const Errno e = sync_dir_once(dir_fd);
  return e == EINVAL ? 0 : e;
}

Errno list_dir(int dir_fd, const std::string& path, std::vector<std::string>* names) {
  names->clear();
  if (Errno e = injected(FileOp::list_dir)) return e;
  int fd;
  do {
    fd = ::openat(dir_fd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const Errno e = errno;
    ::close(fd);
    return e;
  }
  Errno e = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (!entry) {
      e = errno;  // 0 at the end
      break;
    }
    const std::string n = entry->d_name;
    if (n != "." && n != "..") names->push_back(n);
  }
  ::closedir(d);
  if (e != 0) {
    names->clear();
    return e;
  }
  ran(FileOp::list_dir);
  return 0;
}

Errno read_link_at(int dir_fd, const std::string& name, std::string* target) {
  target->clear();
  if (Errno e = injected(FileOp::read_link)) return e;
  // A link's length is not known before it is read: a larger buffer until
  // it fits.
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 4) {
    std::string buf(size, '\0');
    const ssize_t n = ::readlinkat(dir_fd, name.c_str(), buf.data(), buf.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      *target = std::move(buf);
      ran(FileOp::read_link);
      return 0;
    }
  }
  return ENAMETOOLONG;
}

Errno path_of_dir(int dir_fd, std::string* path) {
  return read_link_at(AT_FDCWD, "/proc/self/fd/" + std::to_string(dir_fd), path);
}

Errno read_whole_file(const std::string& path, std::string* out, std::uint64_t limit) {
  return read_whole_file_at(AT_FDCWD, path, out, limit);
}

Errno read_whole_file_at(int dir_fd, const std::string& name, std::string* out, std::uint64_t limit) {
  out->clear();
  File f;
  if (Errno e = f.open_at(dir_fd, name, File::Mode::read)) return e;
  // The file's size and a byte to see its end, up to 64 KiB at a time: a
  // small file does not pay for zero-filling a large buffer.
  std::uint64_t size = 0;
  if (Errno e = f.size(&size)) return e;
  // A file of 100 bytes gets a buffer of 101, so the first read comes up short and ends the loop.
  // One of 70000 gets 65536 and takes two reads, of 65536 and 4464 bytes. The size only sets the
  // buffer: a file that grows meanwhile is still read to its end.
  std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(size, 65535) + 1));
  while (out->size() < limit) {
    // The last piece is cut to what `limit` leaves. A limit of 0 skips the loop and gives an empty
    // text.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), limit - out->size()));
    std::size_t got = 0;
    if (Errno e = f.read(buf.data(), want, &got)) return e;
    out->append(buf.data(), got);
    if (got < want) break;
  }
  return f.close();
}

std::string describe_errno(Errno e) { return std::strerror(e); }

}  // namespace bbs
