// SPDX-License-Identifier: MIT
#include "bbs/paths.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "bbs/file_io.h"

namespace bbs {

std::string system_dir() {
  const char* ra = std::getenv("RA");
  return ra ? std::string(ra) : std::string();
}

Errno entry_name_in(int dir_fd, const std::string& dir, const std::string& name, std::string* found) {
  *found = name;
  struct stat st;
  if (::fstatat(dir_fd, (dir + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  std::vector<std::string> names;
  if (const Errno e = list_dir(dir_fd, dir, &names)) return e;
  std::vector<std::string> matches;
  for (std::string& n : names)
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) matches.push_back(std::move(n));
  if (!matches.empty()) *found = *std::min_element(matches.begin(), matches.end());
  return 0;
}

std::string resolve_in_dir(const std::string& dir, const std::string& name) {
  // A directory that cannot be listed: the exact path, whose opening then
  // says what is wrong.
  std::string found;
  (void)entry_name_in(AT_FDCWD, dir.empty() ? std::string("/") : dir, name, &found);
  return dir + "/" + found;
}

std::string group_file_path(const std::string& dir) { return resolve_in_dir(dir, "FGROUPS.RA"); }
std::string area_file_path(const std::string& dir) { return resolve_in_dir(dir, "FILES.RA"); }

}  // namespace bbs
