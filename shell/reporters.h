// SPDX-License-Identifier: MIT
// How varnel puts a failure before the operator: a message box for the
// catalogue's, the console screen for those in the BBS files.
#pragma once

#include <string>
#include <vector>

#include "catalogue/reporter.h"
#include "kit/message_box.h"
#include "kit/ui.h"
#include "mount/ui/mount_ui.h"

namespace shell {

// Words onto lines of at most `width` characters.
inline std::vector<std::string> wrap_words(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  const std::size_t w = width < 20 ? 20 : static_cast<std::size_t>(width);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > w) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// "Unable to open %s" and the other messages, in a message box.
class BoxReporter : public catalogue::Reporter {
 public:
  explicit BoxReporter(kit::Ui& ui) : ui_(ui) {}
  // With notes (what was left as it was), a text box of wrapped lines.
  void report(const bbs::Failure& failure) override {
    if (failure.notes.empty()) {
      kit::message_box(ui_, failure.message());
      return;
    }
    std::vector<std::string> lines;
    for (const std::string& text : std::vector<std::string>{failure.message()})
      for (std::string& w : wrap_words(text, ui_.screen().cols() - 8)) lines.push_back(std::move(w));
    for (const std::string& n : failure.notes)
      for (std::string& w : wrap_words(n + ".", ui_.screen().cols() - 8)) lines.push_back(std::move(w));
    kit::text_box(ui_, lines);
  }

 private:
  kit::Ui& ui_;
};

// "\n\nUnable to open %s!\n" and the same shape for the other failures, as
// the console shows it.
class ConsoleReporter : public catalogue::Reporter {
 public:
  explicit ConsoleReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const bbs::Failure& failure) override {
    std::string text = "\n\n" + failure.message() + "!\n";
    for (const std::string& n : failure.notes) text += n + ".\n";
    mount::show_console_text(ui_, text);
  }

 private:
  kit::Ui& ui_;
};

}  // namespace shell
