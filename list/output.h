// SPDX-License-Identifier: MIT
// Standard output through one buffer, and messages on standard error.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "bbs/file_io.h"

namespace varlist {

// Lines are made in place in the buffer, which goes out in pieces of about
// 64 KiB. The first failed write stops all writing.
class Output {
 public:
  explicit Output(int fd);
  bool failed() const { return error_ != 0; }
  bbs::Errno error() const { return error_; }

  // Room for one line (longest_line bytes); hand the end of what was
  // written to done().
  char* line();
  void done(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  // What is buffered, then `s` as it is.
  void write(std::string_view s);
  void flush();

 private:
  void send(const char* data, std::size_t size);

  int fd_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bbs::Errno error_ = 0;
};

// Writes `text` whole if it can; a failure has nowhere left to be told.
void say(int fd, std::string_view text);

}  // namespace varlist
