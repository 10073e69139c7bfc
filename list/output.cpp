// SPDX-License-Identifier: MIT
#include "list/output.h"

#include <cerrno>
#include <unistd.h>

#include "list/line_format.h"

namespace varlist {
namespace {
// Gathers lines in one buffer and writes them out in large pieces. Callers build each line at
// line(), pass its end to done() and must call flush() last, as destruction sends nothing.
constexpr std::size_t piece_size = 64 * 1024;
}  // namespace

Output::Output(int fd) : fd_(fd), buffer_(piece_size) {}

char* Output::line() {
  if (used_ + longest_line > buffer_.size()) flush();
  return buffer_.data() + used_;
}

void Output::write(std::string_view s) {
  flush();
  send(s.data(), s.size());
}

void Output::flush() {
  send(buffer_.data(), used_);
  // Emptied even after a failure, so line() still has room to give.
  used_ = 0;
}

void Output::send(const char* data, std::size_t size) {
  std::size_t written = 0;
  while (error_ == 0 && written < size) {
    const ssize_t w = ::write(fd_, data + written, size - written);
    if (w < 0) {
      if (errno != EINTR) error_ = errno;
    } else {
      written += static_cast<std::size_t>(w);
    }
  }
}

void say(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes ends it too, or the loop could spin.
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace varlist
