// SPDX-License-Identifier: MIT
// A terminal that stops reading (a frozen window, a stopped ssh): once its
// output is full the program waits in its write to it. An ending signal
// must still end the program within a second, and a crash at once, by
// their signal, the terminal's modes given back (its bytes cannot be) and
// no file touched.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/robust_fixture.h"

namespace robust {
namespace {

using Clock = std::chrono::steady_clock;

// Where the kernel has the process waiting, as /proc names it.
std::string wait_channel(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/wchan");
  std::string s;
  std::getline(f, s);
  return s;
}
// Far more repaints than the terminal holds, none of them read; true once
// nothing more is taken from the program for a while.
::testing::AssertionResult block_its_output(PtyTerm& t) {
  for (int i = 0; i < 300; ++i) t.send(keys::ctrl('L'));
  std::size_t held = t.unread();
  auto still_since = Clock::now();
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    poll(nullptr, 0, 20);
    const std::size_t now = t.unread();
    if (now != held) {
      held = now;
      still_since = Clock::now();
    } else if (held > 0 && Clock::now() - still_since >= 300ms) {
      return ::testing::AssertionSuccess() << held << " bytes unread, waiting in " << wait_channel(t.pid());
    }
  }
  return ::testing::AssertionFailure() << "the output never filled up (" << held << " bytes unread)";
}

class BlockedTerminal : public ::testing::TestWithParam<int> {};

TEST_P(BlockedTerminal, ASignalEndsTheProgramWithinASecond) {
  const int sig = GetParam();
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const Bbs bbs;
  PtyTerm t(bbs.program());
  ASSERT_TRUE(t.wait_for_text(24, 1, "<F10=Menu> <Esc=Quit>")) << t.dump();
  ASSERT_TRUE(t.wait_stable(60ms));
  const auto blocked = block_its_output(t);
  ASSERT_TRUE(blocked);
  SCOPED_TRACE(blocked.message());
  EXPECT_FALSE(t.cooked());

  const auto sent = Clock::now();
  t.signal(sig);
  const auto st = t.wait_exit_unread(5s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  ASSERT_TRUE(st) << "still running 5 s after " << strsignal(sig) << ", waiting in " << wait_channel(t.pid());
  EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == sig) << "status " << *st;
  EXPECT_LT(took, 1000ms) << strsignal(sig);
  EXPECT_TRUE(t.cooked());
  bbs.expect_unchanged(strsignal(sig));
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedTerminal, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param)); });

}  // namespace
}  // namespace robust
