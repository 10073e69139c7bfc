// SPDX-License-Identifier: MIT
// `varnel follow`: the disks of the media file (MEDIA.CFG) follow their
// media, mounted when a medium appears in the mount table and dismounted
// when it goes.
#pragma once

#include "shell/commands/disk_commands.h"

namespace shell {

struct FollowOptions {
  bool once = false;     // one pass, then exit
  bool dry_run = false;  // one pass that only says what it would do
  bool check = false;    // each line: the disk, the medium, where it is, what follow would do
};

// Returns the exit status; an ending signal ends the program by it, between
// two operations.
int run_follow(const FollowOptions& options, const CommandContext& ctx);

}  // namespace shell
