// SPDX-License-Identifier: MIT
// The least work of a listing, as a process of its own: FGROUPS.RA and
// FILES.RA read once, in 1 MiB pieces, and BYTES bytes written to standard
// output in pieces of the size varlist writes.
//   listing-floor DIR BYTES
// It uses the C library alone (no C++ runtime is loaded), sets no locale
// and formats nothing.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr size_t piece = 1 << 20;
constexpr size_t out_piece = 64 * 1024;
char buffer[piece];

bool read_file(const char* dir, const char* name) {
  char path[4096];
  const size_t d = strlen(dir), n = strlen(name);
  if (d + 1 + n + 1 > sizeof path) return false;
  memcpy(path, dir, d);
  path[d] = '/';
  memcpy(path + d + 1, name, n + 1);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got;
  while ((got = read(fd, buffer, piece)) > 0) {
  }
  return close(fd) == 0 && got == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (!read_file(argv[1], "FGROUPS.RA") || !read_file(argv[1], "FILES.RA")) return 1;
  for (unsigned long long left = strtoull(argv[2], nullptr, 10); left > 0;) {
    const size_t n = left < out_piece ? static_cast<size_t>(left) : out_piece;
    const ssize_t w = write(1, buffer, n);
    if (w <= 0) return 1;
    left -= static_cast<unsigned long long>(w);
  }
  return 0;
}
