// SPDX-License-Identifier: MIT
#include "bbs/paths.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace bbs {

std::string system_dir() {
  const char* ra = std::getenv("RA");
  return ra ? std::string(ra) : std::string();
}

std::string resolve_in_dir(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  struct stat st;
  // lstat does not follow links, so a dangling symlink of the exact name still counts as present.
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  // An empty `dir` makes paths such as "/FILES.RA", so the root is the directory to search.
  std::string listing = dir.empty() ? std::string("/") : dir;
  DIR* d = ::opendir(listing.c_str());
  if (!d) return exact;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) matches.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return exact;
  // readdir gives no fixed order; sorting by bytes makes the choice repeatable, with "Files.ra"
  // before "files.ra".
  std::sort(matches.begin(), matches.end());
  return dir + "/" + matches.front();
}

std::string group_file_path(const std::string& dir) { return resolve_in_dir(dir, "FGROUPS.RA"); }
std::string area_file_path(const std::string& dir) { return resolve_in_dir(dir, "FILES.RA"); }

}  // namespace bbs
