// SPDX-License-Identifier: MIT
// Writes the benchmarks' large BBS configuration into the directory given:
// GROUPS used groups (255 unless given) and AREAS areas (20,000 unless
// given), a tenth of them in group 1.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/large_config.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s DIRECTORY [AREAS [GROUPS]]\n", argv[0]);
    return 2;
  }
  try {
    bench::LargeConfigShape shape;
    if (argc >= 3) {
      shape.areas = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
      shape.big_group_areas = shape.areas / 10;
    }
    if (argc == 4) bench::use_groups(shape, static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    bench::LargeConfig c = bench::write_large_config(argv[1], shape);
    std::printf("%u group records (%u used), %u areas; group %u holds %u areas\n", c.group_records,
                shape.used_groups, c.areas, unsigned{c.big_group}, c.big_group_areas);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
