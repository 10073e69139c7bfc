// SPDX-License-Identifier: MIT
// What varnel follow does to each disk of the media file, from whether its
// medium is mounted and how the disk stands now. Decides only; nothing is
// read or written here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/drive.h"

namespace media {

// The disk's state as its group record shows it (the name's mark).
enum class DiskState { online, offline, neither };

struct DiskNow {
  std::size_t line = 0;  // of the media file
  bool present = false;  // its medium is mounted
  catalogue::Drive want_drive;
  std::uint8_t want_device = 0;  // the line's device, or the stored one
  DiskState state = DiskState::neither;
  catalogue::Drive drive;  // stored in DISKS.DAT
  std::uint8_t device = 0;
};

struct Decision {
  enum class Action {
    none,      // already as wanted: nothing is written
    mount,     // with want_drive and want_device
    dismount,
    refuse,    // its medium is there, but its drive goes to another line
  };
  Action action = Action::none;
  std::size_t other_line = 0;  // refuse: the line that has the drive
};

// One decision per disk, in the same order. Two present media that want
// the same drive: the disk already online in it keeps it, otherwise the
// first line; the others are refused.
std::vector<Decision> decide(const std::vector<DiskNow>& disks);

// The order to carry them out: every dismount first (a drive is given up
// before another disk takes it), then the mounts, each in line order.
std::vector<std::size_t> action_order(const std::vector<Decision>& decisions);

}  // namespace media
