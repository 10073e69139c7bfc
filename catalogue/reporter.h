// SPDX-License-Identifier: MIT
// Where a failure goes once the operation that met it has returned it. The
// reporter gets the failure itself; only its adapters make text of it (the
// message box, the console screen and standard error, in shell/), and tests
// record it.
#pragma once

#include "bbs/status.h"

namespace catalogue {

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void report(const bbs::Failure& failure) = 0;
};

// Hands a failed status to `reporter`; true when there was nothing to hand.
inline bool reported(const bbs::Status& status, Reporter& reporter) {
  if (!status.failed()) return true;
  reporter.report(status.failure());
  return false;
}

}  // namespace catalogue
