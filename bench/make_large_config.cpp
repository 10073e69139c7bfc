// SPDX-License-Identifier: MIT
// Writes the benchmarks' large BBS configuration into the directory given.
#include <cstdio>
#include <exception>

#include "bench/large_config.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  try {
    bench::LargeConfig c = bench::write_large_config(argv[1]);
    std::printf("%u group records (%u used), %u areas; group %u holds %u areas\n", c.group_records,
                bench::LargeConfigShape{}.used_groups, c.areas, unsigned{c.big_group}, c.big_group_areas);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
