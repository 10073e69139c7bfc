// SPDX-License-Identifier: MIT
// How varnel puts a failure before the operator: a message box for the
// catalogue's, the console screen for those in the BBS files.
#pragma once

#include <string>

#include "catalogue/reporter.h"
#include "kit/message_box.h"
#include "kit/ui.h"
#include "mount/mount_ui.h"

namespace shell {

// "Unable to open %s" and the other messages, in a message box.
class BoxReporter : public catalogue::Reporter {
 public:
  explicit BoxReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const bbs::Failure& failure) override { kit::message_box(ui_, failure.message()); }

 private:
  kit::Ui& ui_;
};

// "\n\nUnable to open %s!\n" and the same shape for the other failures, as
// the console shows it.
class ConsoleReporter : public catalogue::Reporter {
 public:
  explicit ConsoleReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const bbs::Failure& failure) override {
    mount::show_console_text(ui_, "\n\n" + failure.message() + "!\n");
  }

 private:
  kit::Ui& ui_;
};

}  // namespace shell
