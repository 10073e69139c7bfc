// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: a scratch directory for the files an input
// becomes, and the check that stops a run when an invariant breaks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

// A directory of this process, removed when it ends.
const std::string& scratch_dir();

void write_file(const std::string& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_file(const std::string& path);
// Removes every entry of the directory (not the directory itself).
void empty_dir(const std::string& dir);
// Names of the entries of a directory.
std::vector<std::string> entries(const std::string& dir);

// Takes bytes off the front of the input; past its end gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::span<const std::uint8_t> take(std::size_t n) {
    const std::size_t got = pos_ + n <= size_ ? n : size_ - pos_;
    std::span<const std::uint8_t> s(data_ + pos_, got);
    pos_ += got;
    return s;
  }
  std::span<const std::uint8_t> rest() { return take(size_ - pos_); }
  bool empty() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

[[noreturn]] inline void invariant_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", what, file, line);
  std::abort();
}

}  // namespace fuzz

// An invariant of the code under test; a broken one ends the run as a crash
// so libFuzzer keeps the input.
#define FUZZ_CHECK(cond) \
  do {                   \
    if (!(cond)) ::fuzz::invariant_failed(#cond, __FILE__, __LINE__); \
  } while (0)
