// SPDX-License-Identifier: MIT
// varlist's command line. --help (or -h) and --version, each as the only
// argument, are answered; any other command line lists, its arguments
// ignored, as the listing has always taken none.
#pragma once

#include <string>
#include <vector>

namespace varlist {

enum class Request { list, help, version };

// `args` without the program's name.
Request parse_arguments(const std::vector<std::string>& args);

std::string help_text();
std::string version_text();

// Writes the answer to `request` (not list) on `out_fd`; returns the
// exit status: 0, or output_failed when it could not be written (said on `err_fd`).
int answer(Request request, int out_fd, int err_fd);

}  // namespace varlist
