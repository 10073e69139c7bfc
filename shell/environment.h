// SPDX-License-Identifier: MIT
// What varnel takes from its process at start-up. main reads it and hands it
// in, so the program runs under a test without a change of directory or
// environment.
#pragma once

#include <string>
#include <vector>

#include "kit/terminal_settings.h"

namespace shell {

struct Environment {
  std::string start_dir;   // the current directory; DISKS.DAT lives here
  std::string system_dir;  // $RA, the empty text when it is unset
  // The DOS shell's interpreters, tried in this order.
  std::vector<std::string> interpreters;
  // TERM, NO_COLOR, VPALETTE, VMOUSE and ESCDELAY, for the full screen.
  kit::TerminalSettings terminal;
};

// This process's: its current directory, $RA, interpreter_candidates of
// $COMSPEC and $SHELL, and the terminal's settings.
Environment process_environment();

}  // namespace shell
