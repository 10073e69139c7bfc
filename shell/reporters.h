// SPDX-License-Identifier: MIT
// How varnel puts a failure before the operator: a message box, over the
// screen as it stands, for the catalogue's and for those in the BBS files.
#pragma once

#include <string>

#include "catalogue/reporter.h"
#include "kit/message_box.h"
#include "kit/ui.h"
#include "mount/ui/mount_ui.h"

namespace shell {

// "Unable to open %s" and the other messages, in a message box.
class BoxReporter : public catalogue::Reporter {
 public:
  explicit BoxReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const bbs::Failure& failure) override { kit::message_box(ui_, failure.message()); }

 private:
  kit::Ui& ui_;
};

// "Unable to open %s!" and the same shape for the other failures in the BBS
// files, in a box over the main screen.
class FailureBoxReporter : public catalogue::Reporter {
 public:
  explicit FailureBoxReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const bbs::Failure& failure) override { mount::show_failure(ui_, failure.message() + "!"); }

 private:
  kit::Ui& ui_;
};

}  // namespace shell
