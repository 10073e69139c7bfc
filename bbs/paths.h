// SPDX-License-Identifier: MIT
// Where the BBS files are. The system directory is $RA as it stands; file
// names are appended after one slash, nothing else is added or removed.
#pragma once

#include <string>

#include "bbs/file_io.h"

namespace bbs {

// The value of RA, or the empty text when it is unset.
std::string system_dir();

// dir + "/" + name, or, when no entry of exactly that name exists there, the
// first entry (in name order) matching it regardless of case. DOS emulators
// often store names in lower case. Without any match the exact path is
// returned, so messages name the path that was tried.
std::string resolve_in_dir(const std::string& dir, const std::string& name);

// The entry of directory `dir` (relative to `dir_fd`; "." for the one open
// as `dir_fd`) that `name` names: `name` when an entry of exactly that name
// exists or none matches, else the first (in name order) that matches it
// regardless of case. Fails only when the directory cannot be listed.
[[nodiscard]] Errno entry_name_in(int dir_fd, const std::string& dir, const std::string& name, std::string* found);

std::string group_file_path(const std::string& system_dir);
std::string area_file_path(const std::string& system_dir);

}  // namespace bbs
