// SPDX-License-Identifier: MIT
#include "bbs/status.h"

namespace bbs {

std::string Failure::message() const {
  switch (kind) {
    case Kind::open: return "Unable to open " + path;
    case Kind::read: return "Unable to read " + path;
    case Kind::write: return "Unable to write " + path;
    case Kind::create: return "Unable to create " + path;
    case Kind::replace: return "Unable to replace " + path;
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
  return "Unable to open " + path;
}

}  // namespace bbs
