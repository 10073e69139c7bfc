// SPDX-License-Identifier: MIT
// Reports catalogue failures to the operator in a message box.
#pragma once

#include "catalogue/reporter.h"
#include "kit/message_box.h"

namespace catalogue {

class BoxReporter : public Reporter {
 public:
  explicit BoxReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const std::string& message) override { kit::message_box(ui_, message); }

 private:
  kit::Ui& ui_;
};

}  // namespace catalogue
