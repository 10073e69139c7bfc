// SPDX-License-Identifier: MIT
// How varnel puts a failure before the operator: a message box for the
// catalogue's, the console screen for those in the BBS files.
#pragma once

#include <string>

#include "catalogue/reporter.h"
#include "kit/message_box.h"
#include "kit/ui.h"
#include "mount/ui/mount_ui.h"

namespace shell {

class BoxReporter : public catalogue::Reporter {
 public:
  explicit BoxReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const std::string& message) override { kit::message_box(ui_, message); }

 private:
  kit::Ui& ui_;
};

class ConsoleReporter : public catalogue::Reporter {
 public:
  explicit ConsoleReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const std::string& text) override { mount::show_console_text(ui_, text); }

 private:
  kit::Ui& ui_;
};

}  // namespace shell
