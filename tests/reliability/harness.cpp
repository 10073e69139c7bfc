// SPDX-License-Identifier: MIT
#include "tests/reliability/harness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bbs/file_io.h"

namespace reliability {

namespace fs = std::filesystem;

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::uint8_t buf[65536];
  ssize_t got;
  while ((got = ::read(fd, buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + got);
  ::close(fd);
  // An error ends the loop just as the end of the file does; only the sign of the last result
  // tells them apart. Without this check a partly read file would pass for a short one.
  if (got < 0) throw std::runtime_error("cannot read " + path);
  return bytes;
}

Tree snapshot(const std::string& root) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    // Links are tested first because is_regular_file and is_directory follow them and would
    // describe the target instead.
    if (e.is_symlink()) {
      tree[rel] = "<link " + fs::read_symlink(e.path()).string() + ">";
    } else if (e.is_regular_file()) {
      try {
        const auto bytes = file_bytes(e.path().string());
        tree[rel] = std::string(bytes.begin(), bytes.end());
      } catch (const std::runtime_error&) {
        // A file that cannot be read gets a marker, so the snapshot still covers the rest of the
        // tree.
        tree[rel] = "<unreadable>";
      }
    } else if (e.is_directory()) {
      tree[rel] = "<dir>";
    } else {
      // FIFOs, sockets and devices are noted but not opened, since opening a FIFO for reading can
      // wait for a writer.
      tree[rel] = "<other>";
    }
  }
  return tree;
}

Tree without_journal(Tree t) {
  t.erase("VARNEL.JNL");
  t.erase("VARNEL.JNL.prev");
  return t;
}

namespace {

// For "abc" and "abd" the difference is at byte 2. If one string is the start of the other, the
// position is the length of the shorter.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  char buf[160];
  std::snprintf(buf, sizeof buf, "sizes %zu and %zu, first difference at byte %zu", a.size(),
                b.size(), i);
  return buf;
}

}  // namespace

::testing::AssertionResult same_tree(const Tree& expected, const Tree& actual) {
  std::string diff;
  for (const auto& [path, bytes] : expected) {
    ++figures().files_compared;
    auto it = actual.find(path);
    if (it == actual.end())
      diff += "\n  gone: " + path;
    else if (it->second != bytes)
      diff += "\n  changed: " + path + " (" + first_difference(bytes, it->second) + ")";
  }
  // The first pass finds what is gone or changed; this one finds what was added.
  for (const auto& [path, bytes] : actual)
    if (!expected.count(path)) diff += "\n  new: " + path + " (" + std::to_string(bytes.size()) + " bytes)";
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "directories differ:" << diff;
}

::testing::AssertionResult same_bytes(const std::vector<std::uint8_t>& expected,
                                      const std::vector<std::uint8_t>& actual) {
  ++figures().files_compared;
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << first_difference(std::string(expected.begin(), expected.end()),
                             std::string(actual.begin(), actual.end()));
}

std::string run_in_child(const std::function<std::string()>& work, int deadline_ms,
                         const std::function<void()>& prepare) {
  int fds[2];
  // Close-on-exec keeps a program started by the work from holding the write end open, which would
  // delay the end of the data.
  if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(fds[0]);
    if (prepare) prepare();
    std::string out;
    try {
      out = work();
    } catch (const std::exception& e) {
      out = std::string("exception: ") + e.what();
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t w = ::write(fds[1], out.data() + at, out.size() - at);
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  bool timed_out = false;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // The deadline starts again with every piece of output, so it limits how long the child may
    // stay silent, not its whole running time.
    const int r = ::poll(&p, 1, deadline_ms);
    if (r == 0) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (r < 0) continue;
    char buf[4096];
    const ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Checked before the signal, because the SIGKILL sent above would otherwise be reported as the
  // child's own death. Either way the output collected so far is dropped.
  if (timed_out) return "timed out";
  if (WIFSIGNALED(status)) return "died by signal " + std::to_string(WTERMSIG(status));
  return out;
}

SmallTmpfs::SmallTmpfs(int kib) {
  const std::string options = "size=" + std::to_string(kib) + "k";
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) error_ = errno;
}

SmallTmpfs::~SmallTmpfs() {
  // Unmounts only what the constructor mounted. This body runs before dir_ is destroyed, and
  // MNT_DETACH takes the mount off the path even while something still uses it.
  if (error_ == 0) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::string without_reason(const std::string& said) {
  const std::size_t colon = said.rfind(": ");
  if (colon == std::string::npos || colon + 2 == said.size() || said.find('/', colon) != std::string::npos)
    return said + " (no reason given)";
  return said.substr(0, colon);
}

// Operations count from 1, so n = 0 makes none fail and the result is the count to loop up to. The
// guard disarms even if op throws, and only after the return value has been read.
long run_with_fault(long n, const std::function<void()>& op, int error) {
  struct Disarm {
    ~Disarm() { bbs::disarm_faults(); }
  } disarm;
  bbs::FaultPlan plan;
  plan.fail_at = n;
  plan.error = error;
  bbs::arm_faults(plan);
  op();
  if (n > 0) ++figures().fault_cases;
  return bbs::counted_operations();
}

Figures& figures() {
  // Built at the first call, so it can be used whatever the order of static initialisation. A
  // forked child counts in its own copy, which is lost when it ends.
  static Figures f;
  return f;
}

namespace {

// Prints the figures once the tests of this process have run (ctest runs
// one test per process; run the binary itself for the totals).
class PrintFigures : public ::testing::Environment {
 public:
  void TearDown() override {
    const Figures& f = figures();
    std::printf("reliability figures: %ld fault cases, %ld files compared, %ld random configurations\n",
                f.fault_cases, f.files_compared, f.configurations);
  }
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const print_figures =
    ::testing::AddGlobalTestEnvironment(new PrintFigures);

}  // namespace

}  // namespace reliability
