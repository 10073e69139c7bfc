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

// Mean seconds per run over `runs` runs, after one run that is not counted.
double mean_seconds(const Command& command, int runs);

// The line the table printer (bench/run.sh) collects: "measure KEY VALUE UNIT".
void print_measure(const std::string& key, double value, const std::string& unit);

}  // namespace bench
