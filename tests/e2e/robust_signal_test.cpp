// SPDX-License-Identifier: MIT
// Ending signals, and a terminal that goes away, while windows are open:
// the program ends at once, leaves the terminal in its normal state and
// writes nothing: every file stays byte for byte as it was, with no
// temporary file left behind. Nothing was accepted before the end, though
// something was typed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/robust_fixture.h"

namespace robust {
namespace {

// Every kind of window, each with one key typed into it (refused, or not
// accepted); the main screen as it stands (its key would open the menu).
Steps typed_into(const Window& w) {
  if (std::string_view(w.name) == "main_screen") return {};
  return w.all();
}

std::string status_text(int st) {
  if (WIFEXITED(st)) return "exit " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return std::string("killed by ") + strsignal(WTERMSIG(st));
  return "status " + std::to_string(st);
}

// ---------------------------------------------------------------- signals

struct SignalCase {
  const char* window;
  int sig;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.window << " " << strsignal(c.sig); }

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, EndsAtOnceWithTheTerminalRestoredAndNoFileTouched) {
  const Window& w = window(GetParam().window);
  const int sig = GetParam().sig;
  const Bbs bbs;
  const Steps steps = typed_into(w);
  const Model frames = model(steps, 25, 80, true, w.ra);
  // A crash signal leaves no core file behind in the test's directory.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  PtyTerm t(bbs.program(w.env()));
  ASSERT_TRUE(play(t, steps, frames, 0, steps.size()));

  t.signal(sig);
  const auto st = t.wait_exit(3s);
  ASSERT_TRUE(st) << "still running after " << strsignal(sig);
  // The terminal is put back (by the wait for a key, or for a crash by the
  // handler itself), then the signal ends the program as it would have
  // without a handler.
  EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == sig) << status_text(*st);
  expect_restored(t, w.name);
  bbs.expect_unchanged(w.name);
}

std::vector<SignalCase> signal_cases() {
  std::vector<SignalCase> out;
  for (const Window& w : windows())
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) out.push_back({w.name, sig});
  return out;
}

std::vector<SignalCase> crash_cases() {
  std::vector<SignalCase> out;
  for (const Window& w : windows())
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) out.push_back({w.name, sig});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Windows, EndingSignal, ::testing::ValuesIn(signal_cases()), [](const auto& p) {
  return std::string(p.param.window) + "_" + sigabbrev_np(p.param.sig);
});
INSTANTIATE_TEST_SUITE_P(Crashes, EndingSignal, ::testing::ValuesIn(crash_cases()), [](const auto& p) {
  return std::string(p.param.window) + "_" + sigabbrev_np(p.param.sig);
});

// ---------------------------------------------------------------- hang-up

// CPU time (user and system) of a running process, from /proc.
std::chrono::milliseconds cpu_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long ticks = 0;
  // Fields 3.. after the name; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stol(field);
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

std::chrono::milliseconds children_cpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto ms = [](const timeval& tv) { return tv.tv_sec * 1000 + tv.tv_usec / 1000; };
  return std::chrono::milliseconds(ms(ru.ru_utime) + ms(ru.ru_stime));
}

// Starts the program with SIGHUP ignored, as nohup or a supervisor does:
// the disposition passes through fork and exec.
class HangUpIgnored {
 public:
  explicit HangUpIgnored(bool on) : on_(on) {
    if (!on_) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &old_);
  }
  ~HangUpIgnored() {
    if (on_) sigaction(SIGHUP, &old_, nullptr);
  }

 private:
  bool on_;
  struct sigaction old_ {};
};

struct HangUpCase {
  const char* window;
  bool sighup_ignored;
};

void PrintTo(const HangUpCase& c, std::ostream* os) {
  *os << c.window << (c.sighup_ignored ? " with SIGHUP ignored" : "");
}

class HangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUp, TheProgramEndsWithoutSpinningAndWritesNothing) {
  const Window& w = window(GetParam().window);
  const Bbs bbs;
  const Steps steps = typed_into(w);
  const Model frames = model(steps, 25, 80, true, w.ra);
  std::optional<PtyTerm> t;
  {
    const HangUpIgnored ignored(GetParam().sighup_ignored);
    t.emplace(bbs.program(w.env()));
  }
  ASSERT_TRUE(play(*t, steps, frames, 0, steps.size()));

  const auto cpu_before = children_cpu();
  const auto start = std::chrono::steady_clock::now();
  t->hang_up();
  const auto st = t->wait_exit(3s);
  if (!st) {
    const auto before = cpu_of(t->pid());
    poll(nullptr, 0, 200);
    FAIL() << "still running 3 s after the hang-up, using " << (cpu_of(t->pid()) - before).count()
           << " ms of CPU in 200 ms";
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // The whole run, start-up included, fits in a few tens of milliseconds of
  // CPU; a loop that spun until the end would show here.
  EXPECT_LT(children_cpu() - cpu_before, 500ms);
  EXPECT_LT(took, 1s);
  // A lost terminal ends the program as the hang-up signal does.
  EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGHUP) << status_text(*st);
  bbs.expect_unchanged(w.name);
}

std::vector<HangUpCase> hang_up_cases() {
  std::vector<HangUpCase> out;
  for (const Window& w : windows())
    for (bool ignored : {false, true}) out.push_back({w.name, ignored});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Windows, HangUp, ::testing::ValuesIn(hang_up_cases()), [](const auto& p) {
  return std::string(p.param.window) + (p.param.sighup_ignored ? "_sighup_ignored" : "");
});

}  // namespace
}  // namespace robust
