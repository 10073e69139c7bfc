// SPDX-License-Identifier: MIT
// How varnel puts a failure before the operator: a message box for the
// catalogue's, the console screen for those in the BBS files.
#pragma once

#include <string>
#include <vector>

#include "catalogue/reporter.h"
#include "kit/message_box.h"
#include "kit/ui.h"
#include "mount/mount_ui.h"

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

// One line in a message box; a text of several lines (a failure and what
// it left unchanged) in a text box, each wrapped to the screen.
class BoxReporter : public catalogue::Reporter {
 public:
  explicit BoxReporter(kit::Ui& ui) : ui_(ui) {}
  void report(const std::string& message) override {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= message.size()) {
      std::size_t end = message.find('\n', at);
      if (end == std::string::npos) end = message.size();
      if (end > at) lines.push_back(message.substr(at, end - at));
      at = end + 1;
    }
    if (lines.size() <= 1) {
      kit::message_box(ui_, lines.empty() ? message : lines[0]);
      return;
    }
    std::vector<std::string> wrapped;
    for (const std::string& l : lines)
      for (std::string& w : wrap_words(l, ui_.screen().cols() - 8)) wrapped.push_back(std::move(w));
    kit::text_box(ui_, wrapped);
  }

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
