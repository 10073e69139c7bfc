// SPDX-License-Identifier: MIT
// A reporter for tests: keeps every message it is given.
#pragma once

#include <string>
#include <vector>

#include "catalogue/reporter.h"

namespace catalogue::testing {

struct RecordingReporter : Reporter {
  std::vector<std::string> messages;
  void report(const std::string& m) override { messages.push_back(m); }
};

}  // namespace catalogue::testing
