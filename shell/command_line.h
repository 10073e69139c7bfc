// SPDX-License-Identifier: MIT
// varnel's command line. --help and --version, each as the only argument,
// are answered without the screen; any other command line runs the
// full-screen program and its arguments are not used.
#pragma once

#include <string>
#include <vector>

namespace shell {

enum class Request { full_screen, help, version };

// `args` without the program's name.
Request parse_arguments(const std::vector<std::string>& args);

std::string help_text();
std::string version_text();

// Writes the answer to `request` (not full_screen) on `out_fd`; returns the
// exit status: 0, or 1 when it could not be written (said on `err_fd`).
int answer(Request request, int out_fd, int err_fd);

}  // namespace shell
