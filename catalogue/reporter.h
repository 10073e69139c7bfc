// SPDX-License-Identifier: MIT
// How the catalogue tells the operator about a failure. The window kit shows
// it in a message box; tests record it.
#pragma once

#include <string>

namespace catalogue {

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void report(const std::string& message) = 0;
};

}  // namespace catalogue
