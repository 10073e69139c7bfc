// SPDX-License-Identifier: MIT
// `varnel follow` in a private mount namespace (root), on the configuration
// of the mount benchmark (2,000 of 20,000 areas together):
//   - follow.idle_cpu: the CPU time follow uses over 10 s with nothing
//     happening (from /proc/PID/schedstat), and follow.idle_wakeups: how
//     often it was woken in them (its context switches);
//   - follow.mount_latency: from a tmpfs mounted at the disk's path= point
//     to follow's line that the disk is mounted (its files rewritten), less
//     the quiet moment of 0.5 s, against follow.command: `varnel mount` of
//     the same disk as a process on a copy of the same BBS.
//   follow-bench [--runs N]
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/large_config.h"
#include "bench/process_timer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double quiet_seconds = 0.5;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// CPU nanoseconds and context switches of a process so far.
struct Usage {
  double cpu = 0;
  long switches = 0;
};
Usage usage_of(pid_t pid) {
  Usage u;
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (!(sched >> ns)) throw std::runtime_error("cannot read /proc/PID/schedstat");
  u.cpu = ns / 1e9;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      u.switches += std::atol(line.c_str() + line.find(':') + 1);
  return u;
}

// varnel follow in `start`, its standard output read line by line.
class Follow {
 public:
  Follow(const std::string& bbs_dir, const std::string& start) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      if (::chdir(start.c_str()) != 0) ::_exit(126);
      ::setenv("RA", bbs_dir.c_str(), 1);
      ::execl(VARNEL_PATH, VARNEL_PATH, "follow", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Follow() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  pid_t pid() const { return pid_; }
  // Waits for a line beginning with `start`.
  void line(const std::string& start) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (auto nl = text_.find('\n'); nl != std::string::npos; nl = text_.find('\n')) {
        const std::string l = text_.substr(0, nl);
        text_.erase(0, nl + 1);
        if (l.rfind(start, 0) == 0) return;
      }
      pollfd p{out_, POLLIN, 0};
      if (Clock::now() > end || ::poll(&p, 1, 1000) < 0) throw std::runtime_error("follow said no \"" + start + "\"");
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n == 0) throw std::runtime_error("follow ended");
      if (n > 0) text_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  namespace fs = std::filesystem;
  const fs::path work = fs::temp_directory_path() / ("follow-bench-" + std::to_string(::getpid()));
  try {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      throw std::runtime_error(std::string("no private mount namespace (run as root): ") + std::strerror(errno));
    bench::LargeConfigShape shape;
    shape.together = true;
    struct Bbs {
      std::string system, start, point;
    };
    std::vector<Bbs> bbs;
    for (const char* name : {"follow", "command"}) {
      const fs::path root = work / name;
      Bbs b{(root / "bbs").string(), (root / "start").string(), (root / "cd").string()};
      fs::create_directories(b.system);
      fs::create_directories(b.start);
      fs::create_directories(b.point);
      const bench::LargeConfig made = bench::write_large_config(b.system, shape);
      bench::write_disk_catalogue(b.system, b.start, made.big_group);
      std::ofstream(b.start + "/MEDIA.CFG") << made.big_group << " path=" << b.point << " E 3\n";
      bbs.push_back(b);
    }
    const std::string group = std::to_string(bench::LargeConfig{}.big_group);

    Follow follow(bbs[0].system, bbs[0].start);
    follow.line("dismounted");
    // Nothing happens for 10 s.
    const Usage before = usage_of(follow.pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const Usage after = usage_of(follow.pid());
    bench::print_measure("follow.idle_cpu", after.cpu - before.cpu, "s");
    bench::print_measure("follow.idle_cpu_budget", 0.010, "s");
    bench::print_measure("follow.idle_wakeups", static_cast<double>(after.switches - before.switches), "wake-ups");

    bench::Command mount;
    mount.argv = {VARNEL_PATH, "mount", group};
    mount.env = {"RA=" + bbs[1].system};
    bench::Command dismount = mount;
    dismount.argv[1] = "dismount";
    std::vector<double> latencies, commands;
    if (::chdir(bbs[1].start.c_str()) != 0) throw std::runtime_error("cannot change to " + bbs[1].start);
    for (int i = 0; i <= runs; ++i) {
      const auto t0 = Clock::now();
      if (::mount("none", bbs[0].point.c_str(), "tmpfs", 0, "size=64k") != 0) throw std::runtime_error("mount tmpfs");
      follow.line("mounted");
      const double latency = seconds_since(t0) - quiet_seconds;
      ::umount2(bbs[0].point.c_str(), MNT_DETACH);
      follow.line("dismounted");
      const double command = bench::time_process(mount);
      (void)bench::time_process(dismount);
      if (i == 0) continue;
      latencies.push_back(latency);
      commands.push_back(command);
    }
    bench::print_measure("follow.mount_latency", median(latencies), "s");
    bench::print_measure("follow.command", median(commands), "s");
    if (::chdir("/") != 0) throw std::runtime_error("cannot leave the work directory");
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "follow-bench: %s\n", e.what());
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 1;
  }
  return 0;
}
