// SPDX-License-Identifier: MIT
#include "fuzz/fuzz_support.h"

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace fs = std::filesystem;

namespace {

// Gives the fuzz targets one temporary directory per process and moves whole files in and out of
// it; a failed open, read or write aborts the run, so no target checks partial data.
struct Scratch {
  std::string path;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "varnel-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so path is copied only afterwards.
    if (!::mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~Scratch() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

const std::string& scratch_dir() {
  // Created on the first call, removed at normal exit.
  static Scratch s;
  return s.path;
}

// Plain system calls: the iostreams would spend the run in instrumented
// character loops.
void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  // O_TRUNC matters when a path is reused: a shorter input keeps no old tail.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  // A short read counts as failure too.
  if (!bytes.empty() && ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
  return bytes;
}

void empty_dir(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  // Directory order is unspecified, so sort before comparing several names.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace fuzz
