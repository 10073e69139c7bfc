// SPDX-License-Identifier: MIT
#include "bbs/status.h"

namespace bbs {

std::string Failure::message() const {
  // The system's own words for why, where it gave an errno: read-only,
  // immutable, missing.
  const auto unable = [&](const char* what) {
    std::string text = std::string("Unable to ") + what + " " + path;
    if (error != 0) text += ": " + describe_errno(error);
    return text;
  };
  switch (kind) {
    case Kind::open: return unable("open");
    case Kind::read: return unable("read");
    case Kind::write: return unable("write");
    case Kind::create: return unable("create");
    case Kind::replace: return unable("replace");
    case Kind::changed:
      return "FGROUPS.RA changed since start-up: record " + std::to_string(record) + " of " + path +
             " holds another group";
    case Kind::shrunk: return path + " shrank while it was being updated";
    case Kind::in_use:
      return "FGROUPS.RA and FILES.RA are in use by another varnel (process " +
             (record > 0 ? std::to_string(record) : std::string("unknown")) + ")";
    case Kind::written_since:
      return "record " + std::to_string(record) + " of " + path + " was changed by another program since it was read";
    case Kind::pending:
      return path + " holds an operation cut short that is not put back: run 'varnel recover' first";
    case Kind::no_system_dir: return "RA is not set: it should name the directory of FGROUPS.RA and FILES.RA";
    case Kind::missing_record:
      return "Unable to read record " + std::to_string(record) + " of " + path;
  }
  return unable("open");
}

}  // namespace bbs
