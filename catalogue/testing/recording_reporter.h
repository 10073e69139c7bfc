// SPDX-License-Identifier: MIT
// A reporter for tests: keeps every failure it is given, and its message.
#pragma once

#include <string>
#include <vector>

#include "catalogue/reporter.h"

namespace catalogue::testing {

struct RecordingReporter : Reporter {
  std::vector<bbs::Failure> failures;
  std::vector<std::string> messages;
  void report(const bbs::Failure& f) override {
    failures.push_back(f);
    messages.push_back(f.message());
  }
};

}  // namespace catalogue::testing
