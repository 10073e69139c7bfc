// SPDX-License-Identifier: MIT
// Replacing a file whole, safely: the old contents or the new, never a mix.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bbs/status.h"

namespace bbs {

// A directory descriptor, owned (closed at the end) or borrowed.
class Dir {
 public:
  Dir() = default;
  Dir(int fd, bool owned) : fd_(fd), owned_(owned) {}
  Dir(Dir&& o) noexcept : fd_(o.fd_), owned_(o.owned_) { o.owned_ = false; }
  Dir& operator=(Dir&& o) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() { reset(); }
  int fd() const { return fd_; }

 private:
  void reset();
  int fd_ = -1;
  bool owned_ = false;
};

// Gives the file `name` in the directory open as `dir_fd` the contents
// `bytes`, creating it when it does not exist. Through a symlink the file it
// points to is changed and the link kept. The file is replaced atomically by
// a temporary file in its own directory that takes its mode, owner and
// group; it is rewritten in place instead when it has other hard links, when
// the owner cannot be kept, or when its directory refuses a new file
// (permissions). On failure the old file stays as it was (in place: the
// bytes written are put back). Only a regular file is ever written. Failures
// name the file as `shown`.
// The new name is synced into its directory before it returns: until then
// a power cut may bring the old file back.
Status replace_file(int dir_fd, const std::string& name, std::span<const std::uint8_t> bytes,
                    const std::string& shown);

// Where `name` in the directory leads once its symlinks are followed: the
// directory that holds the file (held open in `dir`) and its name there;
// `exists` is false when nothing is there yet.
Errno follow_links(int dir_fd, const std::string& name, Dir* dir, std::string* target, bool* exists);

// Opens (for reading, close-on-exec, so that it can be locked) the
// directory that holds the file `name` leads to through its symlinks, as
// replace_file finds it: `dir_fd`'s own when it is no link or is missing.
Errno open_target_dir(int dir_fd, const std::string& name, int* fd);

}  // namespace bbs
