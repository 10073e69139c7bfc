// SPDX-License-Identifier: MIT
// The DOS shell command: an interactive command interpreter, then the screen
// exactly as it was.
#pragma once

#include <string>
#include <vector>

#include "kit/screen.h"
#include "kit/ui.h"

namespace shell {

// The interpreters to try, in order: $COMSPEC, $SHELL, /bin/sh.
std::vector<std::string> interpreter_candidates();

// Starts `program` with no arguments and the program's environment, and
// waits for it. False when it could not be started at all.
bool run_interpreter(const std::string& program);

void run_shell(kit::Ui& ui, const kit::Rect& main_window);
// The same with the interpreters to try given.
void run_shell(kit::Ui& ui, const kit::Rect& main_window, const std::vector<std::string>& candidates);

}  // namespace shell
