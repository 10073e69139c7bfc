// SPDX-License-Identifier: MIT
// What went wrong with a file, in words for the operator.
#pragma once

#include <optional>
#include <string>

#include "bbs/file_io.h"

namespace bbs {

struct Failure {
  enum class Kind {
    open, read, write, missing_record, create, replace,
    changed,  // FGROUPS.RA record `record` holds another group than loaded
    shrunk,   // the file got shorter while it was being updated
  };
  Kind kind;
  std::string path;
  Errno error = 0;
  unsigned record = 0;  // for missing_record and changed

  // "Unable to open %s" and messages of the same style.
  std::string message() const;
};

// nullopt means success.
using Status = std::optional<Failure>;

inline Failure failure(Failure::Kind kind, const std::string& path, Errno e, unsigned record = 0) {
  return Failure{kind, path, e, record};
}

}  // namespace bbs
