// SPDX-License-Identifier: MIT
// What starting a process costs before it does any work: `varnel
// --version` and `varlist --version` against a program that exits at once
// on the C library alone, and the same program with the shared C++ runtime
// loaded (the part of the start-up that the runtime's loading and
// relocation takes).
//   start-bench [--runs N]
// Prints start.{c_library,cxx_runtime,varnel_version,varlist_version}.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "bench/process_timer.h"

int main(int argc, char** argv) {
  int runs = 15;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[i + 1]);
  if (runs < 1) runs = 1;
  auto command = [](std::vector<std::string> args) {
    bench::Command c;
    c.argv = std::move(args);
    return c;
  };
  // A start is short against the machine's noise: many more rounds than
  // the other benchmarks take.
  const std::vector<bench::Command> commands = {command({START_FLOOR_C_PATH}), command({START_FLOOR_CXX_PATH}),
                                                command({VARNEL_PATH, "--version"}),
                                                command({VARLIST_PATH, "--version"})};
  const char* const keys[] = {"start.c_library", "start.cxx_runtime", "start.varnel_version",
                              "start.varlist_version"};
  try {
    const std::vector<double> medians = bench::median_seconds(commands, 20 * runs);
    for (std::size_t c = 0; c < commands.size(); ++c) bench::print_measure(keys[c], medians[c], "s");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "start-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
