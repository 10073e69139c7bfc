// SPDX-License-Identifier: MIT
// What went wrong with a file, in words for the operator.
#pragma once

#include <iosfwd>

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bbs/file_io.h"

namespace bbs {

struct Failure {
  enum class Kind {
    open, read, write, missing_record, create, replace,
    changed,  // FGROUPS.RA record `record` holds another group than loaded
    shrunk,   // the file got shorter while it was being updated
    in_use,   // another varnel holds the lock of BBS directory `path`; `record`: its process, 0 unknown
    written_since,  // record `record` of `path` was changed by another program since it was read
    pending,  // the journal `path` holds an operation cut short that is not put back
    no_system_dir,  // RA is not set, and `path` (at the root) did not open
  };
  // Whose file `path` is, set where the failure is made: the program tells
  // the catalogue's DISKS.DAT apart from the rest (the BBS files, the
  // journal, the locks).
  enum class About { other, catalogue };
  Kind kind;
  std::string path;
  Errno error = 0;
  unsigned record = 0;  // for missing_record and changed; in_use: the holder
  // What the operation that failed left, in words for the operator (that
  // the files were left as they were): said after the message.
  std::vector<std::string> notes{};
  About about = About::other;

  // "Unable to open %s" and messages of the same style, with the system's
  // words for the errno after a colon where there is one
  // ("Unable to open /bbs/FILES.RA: Read-only file system").
  std::string message() const;
};

// The outcome of a file operation: success, or the failure that ended it.
// It has no truth value, so a call site says `failed()` and cannot drop
// one unread.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(std::nullopt_t) {}
  Status(Failure f) : failure_(std::move(f)) {}

  bool failed() const { return failure_.has_value(); }
  // Only when failed().
  const Failure& failure() const {
    assert(failed());
    return *failure_;
  }
  const Failure* operator->() const { return &failure(); }

 private:
  std::optional<Failure> failure_;
};

inline Failure failure(Failure::Kind kind, const std::string& path, Errno e, unsigned record = 0) {
  return Failure{kind, path, e, record};
}

// The failure of a file operation on DISKS.DAT: the catalogue's.
inline Failure catalogue_failure(Failure::Kind kind, const std::string& path, Errno e) {
  Failure f = failure(kind, path, e);
  f.about = Failure::About::catalogue;
  return f;
}
// `s` with its failure, if any, as the catalogue's: for a file operation
// of this folder done on DISKS.DAT.
inline Status as_catalogues(Status s) {
  if (!s.failed()) return s;
  Failure f = s.failure();
  f.about = Failure::About::catalogue;
  return f;
}

// "ok", or the failure's message.
void PrintTo(const Status& status, std::ostream* os);

}  // namespace bbs
