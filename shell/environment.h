// SPDX-License-Identifier: MIT
// What varnel takes from its process at start-up. main reads it and hands it
// in, so the program runs under a test without a change of directory or
// environment.
#pragma once

#include <string>
#include <vector>

namespace shell {

struct Environment {
  std::string start_dir;   // the current directory; DISKS.DAT lives here
  std::string system_dir;  // $RA, the empty text when it is unset
  // The DOS shell's interpreters, tried in this order.
  std::vector<std::string> interpreters;
};

// This process's: its current directory, $RA, and interpreter_candidates
// of $COMSPEC and $SHELL.
Environment process_environment();

}  // namespace shell
