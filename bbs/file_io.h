// SPDX-License-Identifier: MIT
// Thin wrapper over POSIX files. Every operation goes through here, so tests
// can make the n-th operation fail with a chosen errno (see FaultPlan).
// Only regular files are ever opened: a FIFO, a device or a socket in place
// of a BBS file or DISKS.DAT would hang the program or feed it without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bbs {

enum class FileOp { open, read, seek, write, sync, rename, close, remove, sync_dir, set_owner, set_mode, list_dir, read_link };

// Test seam: when armed, the `fail_at`-th operation (counting from 1, of the
// chosen kind or of any kind) fails with `error` instead of running.
struct FaultPlan {
  long fail_at = 0;                 // 0 = never
  std::optional<FileOp> only;       // count only this kind of operation
  int error = 5;                    // EIO
  long seen = 0;                    // operations counted so far
  bool partial = false;             // a failing write first writes half its bytes
};
void arm_faults(const FaultPlan& plan);
void disarm_faults();
long counted_operations();          // operations seen since the last arm

// Test seam: called after every operation that ran (not after an injected
// failure), with its kind, while faults are armed or a hook is set.
void set_operation_hook(std::function<void(FileOp)> hook);

// Test seam for crash tests: told of every change a file operation makes,
// just before it is made (a created file just after), so that a test can
// keep a model of what a power cut would leave and stop the program at any
// point by throwing from the hook.
struct FileChange {
  FileOp op = FileOp::write;         // write (truncate: `truncate` set), sync, rename, remove, open (a file created), sync_dir
  int fd = -1;                       // write, sync, open; sync_dir: the directory
  std::uint64_t offset = 0;          // write: where; truncate: the new size
  std::span<const std::uint8_t> bytes{};
  bool truncate = false;
  int dir_fd = -1, to_dir_fd = -1;   // rename, remove, open (AT_FDCWD: names are paths)
  std::string name{}, to_name{};
};
void set_change_hook(std::function<void(const FileChange&)> hook);

// Result of an operation: errno, 0 for success. Every operation that
// returns one is [[nodiscard]]: a failure is looked at or dropped on purpose.
using Errno = int;

// Opens `path` (relative to `dir_fd`, or AT_FDCWD) with open(2) `flags`
// plus O_NONBLOCK and O_CLOEXEC, following symlinks, and keeps the
// descriptor only when fstat says it is a regular file. A directory gives
// EISDIR, anything else that is not a regular file EINVAL. The one way in
// for every reader and writer of the BBS files and DISKS.DAT.
[[nodiscard]] Errno open_regular(int dir_fd, const char* path, int flags, unsigned permissions, int* fd);

class File {
 public:
  // The *_own modes refuse a symlink in the last place (ELOOP): for the
  // program's own files, never to be reached through a swapped name.
  enum class Mode { read, read_write, create_exclusive, read_own, read_write_own };
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Regular files only (see open_regular).
  [[nodiscard]] Errno open(const std::string& path, Mode mode, unsigned permissions = 0644);
  [[nodiscard]] Errno open_at(int dir_fd, const std::string& name, Mode mode, unsigned permissions = 0644);
  // Reads up to n bytes at the current position; *got is the count read.
  // Retries short reads so that `*got < n` means end of file.
  [[nodiscard]] Errno read(void* buffer, std::size_t n, std::size_t* got);
  // Reads up to n bytes at `offset`, as read does; the position is
  // unchanged. One system call where a seek and a read would take two.
  [[nodiscard]] Errno read_at(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got);
  [[nodiscard]] Errno seek(std::uint64_t offset);
  // Writes all n bytes at the current position; a short write is continued
  // from where it stopped.
  [[nodiscard]] Errno write(const void* buffer, std::size_t n);
  // Writes all n bytes at `offset`, continuing short writes; the position is
  // unchanged. *written, when given, is the count that reached the file,
  // also on failure.
  [[nodiscard]] Errno write_at(std::uint64_t offset, const void* buffer, std::size_t n, std::size_t* written = nullptr);
  // The file's present size.
  [[nodiscard]] Errno size(std::uint64_t* bytes);
  [[nodiscard]] Errno truncate(std::uint64_t bytes);
  // fchown and fchmod of the open file.
  [[nodiscard]] Errno set_owner(uid_t owner, gid_t group);
  [[nodiscard]] Errno set_mode(unsigned mode);
  [[nodiscard]] Errno sync();
  [[nodiscard]] Errno close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Writes `now` over the bytes at `offset`, which hold `was` (of the same
// size). A short write is continued; when the range cannot be written
// whole, the part that was written gets its old bytes back, so the range is
// either all old or all new, and the write's errno is returned. A failed
// restore cannot be helped; the errno is still the first one.
[[nodiscard]] Errno replace_range(File& f, std::uint64_t offset, std::span<const std::uint8_t> now,
                    std::span<const std::uint8_t> was);

[[nodiscard]] Errno rename_file_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
// As rename_file_at, but EEXIST rather than replace a file at `to`.
[[nodiscard]] Errno rename_file_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
[[nodiscard]] Errno remove_file_at(int dir_fd, const std::string& name);
// The names in the directory `path` (relative to `dir_fd`; "." for the
// directory open as `dir_fd` itself), without "." and "..", in the order
// the directory gives them.
[[nodiscard]] Errno list_dir(int dir_fd, const std::string& path, std::vector<std::string>* names);
// What the symlink `name` (relative to `dir_fd`) holds.
[[nodiscard]] Errno read_link_at(int dir_fd, const std::string& name, std::string* target);
// The path the kernel gives the directory open as `dir_fd` (O_PATH will
// do), from /proc/self/fd: for messages. A directory removed since it was
// opened ends in " (deleted)".
[[nodiscard]] Errno path_of_dir(int dir_fd, std::string* path);
// fsync of a directory (an O_PATH descriptor will do): its entries, after a
// file in it was created, renamed or removed. A file system that does not
// support it (EINVAL) is no failure.
[[nodiscard]] Errno sync_dir(int dir_fd);

// Reads the whole file, or its first `limit` bytes. Fails with the errno of
// the first failed operation.
[[nodiscard]] Errno read_whole_file(const std::string& path, std::string* out, std::uint64_t limit = UINT64_MAX);
[[nodiscard]] Errno read_whole_file_at(int dir_fd, const std::string& name, std::string* out,
                         std::uint64_t limit = UINT64_MAX);

std::string describe_errno(Errno e);

}  // namespace bbs
