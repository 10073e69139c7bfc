// SPDX-License-Identifier: MIT
// Every call `varnel follow` makes into the mount layer: the locks, putting
// back an operation cut short, the journaled mount and dismount, and the
// words of their results. Nothing else of follow reaches the mount layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bbs/group_record.h"
#include "bbs/status.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive.h"
#include "mount/media/reconcile.h"

namespace shell::follow_layer {

// A lock tried once: the caller waits between tries, so that a signal can
// end the wait.
struct Lock {
  enum class State { taken, busy, failed };
  State state = State::taken;
  std::string message;  // busy: who holds it; failed: why
  int dir_fd = -1;      // the catalogue's start directory, while held
  std::shared_ptr<void> hold;
};
Lock try_catalogue_lock(const std::string& start_dir);
// A BBS directory that is not there is no failure here: the opening of the
// BBS files says it in its own words.
Lock try_bbs_lock(const std::string& system_dir);

// With both locks held: an operation cut short is put back. `pending`:
// one could not be, and nothing may be written until it is.
struct Recovered {
  std::vector<std::string> lines;
  bool pending = false;
};
Recovered recover(const catalogue::Catalogue& cat);

// One journaled mount (with this drive and device, stored first as the
// form stores them) or dismount, all or nothing.
struct Done {
  bbs::Status status;                  // the one that failed, if any
  std::vector<bbs::Failure> failures;  // every failure, in order (DISKS.DAT's too)
  std::string line;                    // success: "mounted group 12 "Name" (drive E, device 3): ..."
  std::string words;                   // the disk as the messages name it
};
Done mount(catalogue::Catalogue& cat, std::size_t index, catalogue::Drive drive, std::uint8_t device);
Done dismount(catalogue::Catalogue& cat, std::size_t index);

// The disk as the results name it; for a mount with this drive and device.
std::string disk_words(const catalogue::Catalogue& cat, std::size_t index);
std::string mount_words(const catalogue::Catalogue& cat, std::size_t index, catalogue::Drive drive,
                        std::uint8_t device);

// Online or offline by the mark a mount or a dismount gave the group's name.
media::DiskState state_of(const bbs::GroupRecord& group);

}  // namespace shell::follow_layer
