// SPDX-License-Identifier: MIT
// How varnel puts a failure before the operator: a message box, over the
// screen as it stands, for the catalogue's and for those in the BBS files.
#pragma once

#include <string>

#include "catalogue/reporter.h"
#include "kit/message_box.h"
#include "kit/ui.h"
#include "mount/mount_ui.h"

namespace shell {

class BoxReporter : public catalogue::Reporter {
 public:
  explicit BoxReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const std::string& message) override { kit::message_box(ui_, message); }

 private:
  kit::Ui& ui_;
};

class FailureBoxReporter : public catalogue::Reporter {
 public:
  explicit FailureBoxReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const std::string& text) override { mount::show_failure(ui_, text); }

 private:
  kit::Ui& ui_;
};

}  // namespace shell
