// SPDX-License-Identifier: MIT
// Signals: ending signals, crash signals and a terminal that goes away
// while each kind of window is open, and a signal right after an accepted
// mount, in varnel; the same signals in the ncurses backend through
// term_probe. The program ends, the terminal is left in its normal state,
// and every file is byte for byte as it was (with no temporary file left
// behind), or as the accepted command leaves it.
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/small_bbs.h"
#include "testing/temp_dir.h"
#include "tests/e2e/probe.h"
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

// ---------------------------------------------------------------- after an accepted mount

// F2 on the mount form and a signal straight after: whatever the timing,
// DISKS.DAT, FGROUPS.RA and FILES.RA each end old or new, in that order,
// and new means as the table of writes has it: the first disk, group 1,
// mounted on drive E.
TEST(AcceptedMount, ASignalRightAfterLeavesTheFilesInOrder) {
  using testing_support::after_writes;
  using testing_support::BbsFile;
  using testing_support::SmallBbs;
  std::vector<catalogue::DiskRecord> disks = SmallBbs::disks();
  disks[0].set_drive_byte('E');
  testing_support::WriteOptions on_e;
  on_e.drive = 'E';
  const std::vector<std::uint8_t> disks_new = testing_support::concat(disks);
  const std::vector<std::uint8_t> groups_new =
      after_writes(SmallBbs::groups_before(), BbsFile::groups, testing_support::mount_writes(1));
  const std::vector<std::uint8_t> areas_new =
      after_writes(SmallBbs::areas_before(), BbsFile::areas, testing_support::mount_writes(1), on_e);

  struct Files {
    std::vector<std::uint8_t> disks, groups, areas;
    std::set<std::string> sys_names, start_names;
  };
  auto files_of = [](const Bbs& bbs) {
    return Files{testing_support::read_bytes(bbs.start().file("DISKS.DAT")),
                 testing_support::read_bytes(bbs.sys().file("FGROUPS.RA")),
                 testing_support::read_bytes(bbs.sys().file("FILES.RA")), names_in(bbs.sys().path()),
                 names_in(bbs.start().path())};
  };
  // Mount, accept, and what follows: Esc (nothing, when `sig` is 0) or the
  // signal after `delay_us`.
  auto run = [&](const Bbs& bbs, int sig, int delay_us) {
    PtyTerm t(bbs.program());
    ASSERT_TRUE(t.wait_for_text(24, 1, "<F10=Menu>")) << t.dump();
    ASSERT_TRUE(t.wait_stable(40ms));
    openings()[2].open(t);
    if (::testing::Test::HasFatalFailure()) return;
    t.send("E");  // drive E, then accept
    t.send(keys::xterm::f(2));
    if (sig == 0) {
      ASSERT_TRUE(t.wait_for([&] { return t.screen_text().find("Drive:") == std::string::npos; })) << t.dump();
      ASSERT_TRUE(t.wait_stable(100ms));
      t.send(keys::esc);
      ASSERT_EQ(t.exit_code(), 0) << t.dump();
    } else {
      ::usleep(static_cast<useconds_t>(delay_us));
      t.signal(sig);
      const auto st = t.wait_exit();
      ASSERT_TRUE(st);
      EXPECT_TRUE((WIFSIGNALED(*st) && WTERMSIG(*st) == sig) || (WIFEXITED(*st) && WEXITSTATUS(*st) == 0))
          << status_text(*st);
    }
    expect_restored(t, "after the mount");
  };

  {
    SCOPED_TRACE("no signal");
    const Bbs bbs;
    run(bbs, 0, 0);
    if (::testing::Test::HasFatalFailure()) return;
    const Files now = files_of(bbs);
    EXPECT_EQ(now.disks, disks_new);
    EXPECT_EQ(now.groups, groups_new);
    EXPECT_EQ(now.areas, areas_new);
  }
  for (int delay_us : {0, 200, 1000, 3000, 10000}) {
    for (int sig : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(delay_us) + " us");
      const Bbs bbs;
      const Files before = files_of(bbs);
      run(bbs, sig, delay_us);
      if (::testing::Test::HasFatalFailure()) return;
      const Files now = files_of(bbs);
      const bool disks_done = now.disks == disks_new, groups_done = now.groups == groups_new,
                 areas_done = now.areas == areas_new;
      EXPECT_TRUE(disks_done || now.disks == before.disks);
      EXPECT_TRUE(groups_done || now.groups == before.groups);
      EXPECT_TRUE(areas_done || now.areas == before.areas);
      // One operation: all three new or all three old.
      EXPECT_EQ(groups_done, disks_done);
      EXPECT_EQ(areas_done, groups_done);
      // No temporary file left behind, none taken away; the journal may
      // have been written.
      std::set<std::string> sys_names = now.sys_names;
      sys_names.erase("VARNEL.JNL");
      EXPECT_EQ(sys_names, before.sys_names);
      EXPECT_EQ(now.start_names, before.start_names);
    }
  }
}

}  // namespace
}  // namespace robust

// ================================================================ the backend, through term_probe

namespace {

using e2e::PtyTerm;
using namespace e2e::probe;

TEST(Exit, EndingSignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    PtyTerm t(probe());
    wait_started(t);
    t.signal(sig);
    const auto st = t.wait_exit();
    ASSERT_TRUE(st) << strsignal(sig);
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == sig) << strsignal(sig) << " status " << *st;
    expect_terminal_restored(t);
  }
}

// A crash gives the terminal back too, then dies by its signal; sent from
// outside, or the program's own abort() and a write through a null
// pointer.
TEST(Exit, CrashSignalsRestoreTheTerminalAndDieByTheirSignal) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  struct Case {
    int sig;
    const char* key;  // typed, or nullptr to send the signal
  };
  const Case cases[] = {{SIGSEGV, nullptr}, {SIGBUS, nullptr}, {SIGFPE, nullptr},
                        {SIGABRT, nullptr}, {SIGABRT, "!"},    {SIGSEGV, "%"}};
  for (const Case& c : cases) {
    PtyTerm t(probe());
    wait_started(t);
    if (c.key)
      t.send(c.key);
    else
      t.signal(c.sig);
    const auto st = t.wait_exit();
    ASSERT_TRUE(st) << strsignal(c.sig) << (c.key ? " typed" : " sent") << "\n" << t.dump();
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == c.sig)
        << strsignal(c.sig) << (c.key ? " typed" : " sent") << ", status " << *st;
    expect_terminal_restored(t);
  }
}

TEST(Exit, ASignalDuringWorkWaitsForTheWorkToFinish) {
  testing_support::TempDir dir;
  e2e::Program p = probe();
  p.cwd = dir.path();
  PtyTerm t(p);
  wait_started(t);
  t.send("w");
  ASSERT_TRUE(t.wait_for_text(1, 0, "Working"));
  // The frame may still be on its way out; a signal then ends the program
  // as that output finishes, before the work begins.
  ASSERT_TRUE(t.wait_stable(30ms));
  t.signal(SIGTERM);
  const auto st = t.wait_exit();
  ASSERT_TRUE(st);
  EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGTERM) << "status " << *st;
  EXPECT_TRUE(testing_support::file_exists(dir.file("work.done")));
  expect_terminal_restored(t);
}

}  // namespace
