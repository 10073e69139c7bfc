// SPDX-License-Identifier: MIT
// How the catalogue tells the operator about a failure. The window kit shows
// it in a message box; tests record it.
#pragma once

#include <string>

#include "bbs/status.h"

namespace catalogue {

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void report(const std::string& message) = 0;
  // A file failure, told as `text`. A caller that acts on what failed (the
  // commands for scripts choose their exit status by it) overrides this.
  virtual void report_failure(const bbs::Failure& failure, const std::string& text) {
    (void)failure;
    report(text);
  }
};

}  // namespace catalogue
