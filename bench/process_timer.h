// SPDX-License-Identifier: MIT
// Wall-clock and CPU timing of whole processes, for benchmarks that compare
// one program against another doing the least work the job needs.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env;         // "NAME=value", laid over the environment
  std::string stdout_path = "/dev/null";
  // Standard output a pipe that this process reads to its end (1 MiB at a
  // time, the pipe's buffer raised to 1 MiB) instead of stdout_path.
  bool to_pipe = false;
  // The processor the process runs on, alone (its affinity), or -1: any.
  int cpu = -1;
};

struct Timing {
  double wall = 0;  // seconds, as time_process counts them
  double cpu = 0;   // seconds of user and system time of the process
};

// Seconds from the start of the process to its exit (and, with to_pipe, to
// the end of what it wrote; *piped gets the count of bytes). Throws
// std::runtime_error when it cannot start or does not exit with status 0.
double time_process(const Command& command, std::size_t* piped = nullptr);
// The same, with the process's CPU time.
Timing time_process_cpu(const Command& command, std::size_t* piped = nullptr);

// Median seconds of each command over `runs` rounds, after one round that
// is not counted. Each round runs every command once, in turn, so that a
// busy moment of the machine falls on all of them alike.
std::vector<double> median_seconds(const std::vector<Command>& commands, int runs);
// The same rounds, with the median of each command's CPU time too (the two
// medians each of its own).
std::vector<Timing> median_timings(const std::vector<Command>& commands, int runs);

// The line the table printer (bench/run.sh) collects: "measure KEY VALUE UNIT".
void print_measure(const std::string& key, double value, const std::string& unit);

}  // namespace bench
