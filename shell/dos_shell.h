// SPDX-License-Identifier: MIT
// The DOS shell command: an interactive command interpreter, then the screen
// exactly as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/screen.h"
#include "kit/ui.h"

namespace shell {

// The interpreters to try, in order: $COMSPEC, $SHELL, /bin/sh, given the
// values of the two variables (empty: unset).
std::vector<std::string> interpreter_candidates(std::string_view comspec, std::string_view shell);

// Starts `program` with no arguments and the program's environment, and
// waits for it. False when it could not be started at all.
bool run_interpreter(const std::string& program);

// Clears the screen, runs the first of `candidates` that starts, and puts
// the screen back.
void run_shell(kit::Ui& ui, const kit::Rect& main_window, const std::vector<std::string>& candidates);

}  // namespace shell
