// SPDX-License-Identifier: MIT
#include "bench/process_timer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts each command with posix_spawn, waits for it with wait4, and takes its wall time from a
// steady clock and its CPU time from the usage that wait4 returns. time_process_cpu does this for
// one run, and the other timing functions are built on it. median_timings repeats it in rounds and
// reduces each command's samples to medians, and median_seconds keeps just the wall part. A failed
// start or a nonzero exit throws, which ends a whole series of rounds.
extern char** environ;

namespace bench {
namespace {

// An inherited entry is dropped when an override has the same text before '='. With PATH=/bin
// inherited and PATH=/opt overriding, the child gets PATH=/opt alone.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || o.substr(0, o.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// The pointers lead into the strings' own buffers, so `strings` must outlive the result and stay
// unchanged. The closing null marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Sorts its own copy, so the caller's order stays. `t` must not be empty. {3, 1, 2} gives 2, and
// {4, 1, 2, 3} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  const std::size_t n = t.size();
  return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
}

// This process's affinity narrowed to one processor for as long as it
// lives, so that a process spawned meanwhile starts on that one alone.
class PinnedSpawn {
 public:
  explicit PinnedSpawn(int cpu) : pinned_(cpu >= 0) {
    if (!pinned_) return;
    // Pid 0 means the calling thread, whose mask a spawned child inherits. The old mask is saved
    // first because the destructor puts it back.
    if (::sched_getaffinity(0, sizeof before_, &before_) != 0) throw std::runtime_error("no processor affinity");
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0)
      throw std::runtime_error("cannot run on processor " + std::to_string(cpu));
  }
  ~PinnedSpawn() {
    if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
  }
  PinnedSpawn(const PinnedSpawn&) = delete;
  PinnedSpawn& operator=(const PinnedSpawn&) = delete;

 private:
  bool pinned_;
  cpu_set_t before_{};
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

double time_process(const Command& command, std::size_t* piped) { return time_process_cpu(command, piped).wall; }

Timing time_process_cpu(const Command& command, std::size_t* piped) {
  std::vector<std::string> args = command.argv;
  std::vector<std::string> env = merged_environment(command.env);
  auto argv = pointers(args);
  auto envp = pointers(env);
  int pipe_fds[2] = {-1, -1};
  if (command.to_pipe) {
    // Close-on-exec keeps the child from holding the pipe's original ends; the copy that dup2 puts
    // on descriptor 1 stays open across exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 20);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (command.to_pipe)
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, command.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Shared by all calls and allocated before the clock starts, so its cost stays out of the wall
  // time. Its contents are never looked at, only counted.
  static std::vector<char> sink(1 << 20);
  pid_t pid = 0;
  auto start = std::chrono::steady_clock::now();
  int err = 0;
  {
    // The inner scope restores the old affinity right after the spawn, so this process isn't held
    // to the child's processor while it reads the pipe.
    const PinnedSpawn pin(command.cpu);
    err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  std::size_t bytes = 0;
  if (command.to_pipe) {
    ::close(pipe_fds[1]);
    // Zero from read means that every write end is closed, which is why this process closes its
    // own first. An interrupted read is retried, and a failed spawn skips the loop.
    for (ssize_t n; err == 0 && (n = ::read(pipe_fds[0], sink.data(), sink.size())) != 0;)
      if (n > 0) bytes += static_cast<std::size_t>(n);
      else if (errno != EINTR) break;
    ::close(pipe_fds[0]);
  }
  // Thrown only now, once the file actions and both pipe ends have been released.
  if (err != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
  if (piped) *piped = bytes;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  auto end = std::chrono::steady_clock::now();
  // The message carries the raw wait status, not the exit code: on Linux, exit code 1 shows as
  // 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed (wait status " + std::to_string(status) + ")");
  return {std::chrono::duration<double>(end - start).count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

std::vector<double> median_seconds(const std::vector<Command>& commands, int runs) {
  std::vector<double> walls;
  for (const Timing& t : median_timings(commands, runs)) walls.push_back(t.wall);
  return walls;
}

// `runs` must be at least 1 when there are commands, as median needs a sample. Three commands and
// 5 runs start 3 + 15 = 18 processes.
std::vector<Timing> median_timings(const std::vector<Command>& commands, int runs) {
  for (const auto& c : commands) time_process(c);  // page cache and loader warmed up
  std::vector<std::vector<double>> walls(commands.size()), cpus(commands.size());
  for (int i = 0; i < runs; ++i)
    for (std::size_t c = 0; c < commands.size(); ++c) {
      const Timing t = time_process_cpu(commands[c]);
      walls[c].push_back(t.wall);
      cpus[c].push_back(t.cpu);
    }
  std::vector<Timing> medians;
  for (std::size_t c = 0; c < commands.size(); ++c) medians.push_back({median(walls[c]), median(cpus[c])});
  return medians;
}

void print_measure(const std::string& key, double value, const std::string& unit) {
  std::printf("measure %s %.9g %s\n", key.c_str(), value, unit.c_str());
  // Flushed so that each figure gets out at once, even when stdout is a pipe or a file.
  std::fflush(stdout);
}

}  // namespace bench
