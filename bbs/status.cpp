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
    case Kind::missing_record:
      return "Unable to read record " + std::to_string(record) + " of " + path;
  }
  return "Unable to open " + path;
}

}  // namespace bbs
