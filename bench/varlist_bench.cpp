// SPDX-License-Identifier: MIT
// varlist on a configuration of GROUPS named groups and AREAS areas against
// the least work of a listing (listing-floor, one thread): both files read
// once and as many bytes as the listing has written down the same kind of
// pipe, which this process reads to its end for both. Both run pinned to
// one processor, CPU (the last this process may use unless given), and
// this process on the others.
//   varlist-bench [--groups N] [--areas N] [--runs N] [--cpu N] [--varlist PATH] [--floor PATH]
// Prints varlist.gGROUPS_aAREAS.{listing,floor} (wall time), the same with
// _cpu (user and system time), the listing's bytes and its peak memory.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/large_config.h"
#include "bench/process_timer.h"

namespace {

// Keeps this process off `cpu`, leaving that one to what it times.
int take_processor(int cpu) {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) throw std::runtime_error("no processor affinity");
  if (cpu < 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &allowed)) cpu = c;
  if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))
    throw std::runtime_error("processor " + std::to_string(cpu) + " is not to be had");
  CPU_CLR(cpu, &allowed);
  if (CPU_COUNT(&allowed) > 0) ::sched_setaffinity(0, sizeof allowed, &allowed);
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  std::string varlist = VARLIST_PATH, floor = LISTING_FLOOR_PATH;
  bench::LargeConfigShape shape;
  int runs = 15;
  int cpu = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--areas") shape.areas = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (opt == "--groups") bench::use_groups(shape, static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10)));
    else if (opt == "--runs") runs = std::atoi(argv[i + 1]);
    else if (opt == "--cpu") cpu = std::atoi(argv[i + 1]);
    else if (opt == "--varlist") varlist = argv[i + 1];
    else if (opt == "--floor") floor = argv[i + 1];
  }
  if (runs < 1) runs = 1;
  shape.big_group_areas = shape.areas / 10;
  const std::string key = "varlist.g" + std::to_string(shape.used_groups) + "_a" + std::to_string(shape.areas) + ".";
  namespace fs = std::filesystem;
  const fs::path work = fs::temp_directory_path() / ("varlist-bench-" + std::to_string(::getpid()));
  try {
    cpu = take_processor(cpu);
    fs::create_directory(work);
    const std::string config = work.string();
    bench::write_large_config(config, shape);

    bench::Command listing{{varlist}, {"RA=" + config, "LC_ALL=C.UTF-8"}};
    listing.to_pipe = true;
    listing.cpu = cpu;
    std::size_t bytes = 0;
    bench::time_process(listing, &bytes);
    if (bytes == 0) throw std::runtime_error("varlist listed nothing");
    bench::Command least{{floor, config, std::to_string(bytes)}, {"LC_ALL=C.UTF-8"}};
    least.to_pipe = true;
    least.cpu = cpu;

    const auto medians = bench::median_timings({listing, least}, runs);
    // The peak memory as GNU time sees it: a child of this process would
    // count this process's own peak from before its exec.
    const std::string peak_file = (work / "peak").string();
    bench::Command measured = listing;
    measured.argv = {"/usr/bin/time", "-f", "%M", "-o", peak_file, varlist};
    std::size_t again = 0;
    bench::time_process(measured, &again);
    if (again != bytes) throw std::runtime_error("varlist's listings differ in length");
    long peak = -1;
    if (std::FILE* f = std::fopen(peak_file.c_str(), "r")) {
      if (std::fscanf(f, "%ld", &peak) != 1) peak = -1;
      std::fclose(f);
    }
    if (peak <= 0) throw std::runtime_error("no peak memory from /usr/bin/time");
    bench::print_measure(key + "listing", medians[0].wall, "s");
    bench::print_measure(key + "listing_cpu", medians[0].cpu, "s");
    bench::print_measure(key + "floor", medians[1].wall, "s");
    bench::print_measure(key + "floor_cpu", medians[1].cpu, "s");
    bench::print_measure(key + "listing_bytes", static_cast<double>(bytes), "B");
    bench::print_measure(key + "peak_rss", static_cast<double>(peak), "KiB");
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varlist-bench: %s\n", e.what());
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 1;
  }
  return 0;
}
