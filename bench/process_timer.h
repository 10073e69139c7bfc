// SPDX-License-Identifier: MIT
// Wall-clock timing of whole processes, for benchmarks that compare one
// program against another doing the least work the job needs.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env;         // "NAME=value", laid over the environment
  std::string stdout_path = "/dev/null";
};

// Seconds from the start of the process to its exit. Throws
// std::runtime_error when it cannot start or does not exit with status 0.
double time_process(const Command& command);

// Median seconds of each command over `runs` rounds, after one round that
// is not counted. Each round runs every command once, in turn, so that a
// busy moment of the machine falls on all of them alike.
std::vector<double> median_seconds(const std::vector<Command>& commands, int runs);

// The line the table printer (bench/run.sh) collects: "measure KEY VALUE UNIT".
void print_measure(const std::string& key, double value, const std::string& unit);

}  // namespace bench
