// SPDX-License-Identifier: MIT
// The mount table of this process's mount namespace, read with libmount,
// the labels and UUIDs of its filesystems with libblkid through libmount's
// cache; and where a medium of the media file is mounted now.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mount/media/media_file.h"

namespace media {

struct MountedFs {
  std::string target;  // the mount point, unescaped (a blank, not \040)
  std::string source;  // the device (a loop device for an image), or what the table says
  std::string root;    // the directory of the filesystem mounted there: "/" unless a bind mount
  std::string label, uuid;  // empty when the filesystem has none or cannot be read
};

struct MountTable {
  std::vector<MountedFs> filesystems;  // in the table's order
};

// Reads the table; `with_tags`: also each block device's label and UUID
// (a device that cannot be opened gets them from udev's /dev/disk/by-*
// links, if any). A failure is said in the text.
std::variant<MountTable, std::string> read_mount_table(bool with_tags);

// Whether `medium` is mounted now, and where: for path=, a filesystem
// mounted exactly there (not the directory merely existing); for label=
// and uuid=, a filesystem that carries it (the mount of its whole
// filesystem before a bind mount of a part of it). `real_path` is the
// path= point with its symlinks followed, when it exists.
std::optional<std::string> where_mounted(const MountTable& table, const Medium& medium,
                                         const std::optional<std::string>& real_path = std::nullopt);

// where_mounted, the path= point's symlinks followed here.
std::optional<std::string> where_mounted_now(const MountTable& table, const Medium& medium);

// Tells when the mount table changes (libmount's monitor of the kernel's
// table): fd() becomes readable; drain() takes the changes so far.
class TableMonitor {
 public:
  TableMonitor() = default;
  ~TableMonitor();
  TableMonitor(const TableMonitor&) = delete;
  TableMonitor& operator=(const TableMonitor&) = delete;

  // Empty, or why the monitor could not be set up.
  std::string open();
  int fd() const { return fd_; }
  // Whether any change was waiting.
  bool drain();

 private:
  void* monitor_ = nullptr;  // struct libmnt_monitor
  int fd_ = -1;
};

}  // namespace media
