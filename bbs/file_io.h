// SPDX-License-Identifier: MIT
// Thin wrapper over POSIX files. Every operation goes through here, so tests
// can make the n-th operation fail with a chosen errno (see FaultPlan).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace bbs {

enum class FileOp { open, read, seek, write, sync, rename, close, remove };

// Test seam: when armed, the `fail_at`-th operation (counting from 1, of the
// chosen kind or of any kind) fails with `error` instead of running.
struct FaultPlan {
  long fail_at = 0;                 // 0 = never
  std::optional<FileOp> only;       // count only this kind of operation
  int error = 5;                    // EIO
  long seen = 0;                    // operations counted so far
};
void arm_faults(const FaultPlan& plan);
void disarm_faults();
long counted_operations();          // operations seen since the last arm

// Result of an operation: errno, 0 for success. Every operation that
// returns one is [[nodiscard]]: a failure is looked at or dropped on purpose.
using Errno = int;

class File {
 public:
  enum class Mode { read, read_write, create_exclusive };
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  [[nodiscard]] Errno open(const std::string& path, Mode mode, unsigned permissions = 0644);
  // Reads up to n bytes at the current position; *got is the count read.
  // Retries short reads so that `*got < n` means end of file.
  [[nodiscard]] Errno read(void* buffer, std::size_t n, std::size_t* got);
  [[nodiscard]] Errno seek(std::uint64_t offset);
  // Writes all n bytes with one write call at the current position.
  [[nodiscard]] Errno write(const void* buffer, std::size_t n);
  // Writes all n bytes at `offset` with one call; the position is unchanged.
  [[nodiscard]] Errno write_at(std::uint64_t offset, const void* buffer, std::size_t n);
  [[nodiscard]] Errno sync();
  [[nodiscard]] Errno close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

[[nodiscard]] Errno rename_file(const std::string& from, const std::string& to);
[[nodiscard]] Errno remove_file(const std::string& path);

// Reads the whole file. Fails with the errno of the first failed operation.
[[nodiscard]] Errno read_whole_file(const std::string& path, std::string* out);

std::string describe_errno(Errno e);

}  // namespace bbs
