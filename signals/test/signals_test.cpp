// SPDX-License-Identifier: MIT
// The commands' ending signals, each case in a child of its own: at once
// before the first change, held after it (the last one counts), left
// ignored where they were; and the end by a signal, which no disposition
// stops.
#include "signals/signals.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace {

// How a child running `body` ended: its signal, or 1000 + its exit status.
int ending_of(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

TEST(EndingSignals, EndAtOnceUntilDeferredThenWhenTheCommandSaysSo) {
  struct {
    const char* what;
    std::function<void()> body;
    int ending;
  } const cases[] = {
      {"at once", [] {
         signals::install_ending_signals();
         ::raise(SIGTERM);
         ::_exit(3);
       }, SIGTERM},
      {"held", [] {
         signals::install_ending_signals();
         signals::defer_ending_signals();
         ::raise(SIGINT);
         ::raise(SIGTERM);
         ::_exit(signals::held_ending_signal() == SIGTERM ? 4 : 5);
       }, 1004},
      {"ended by, though ignored", [] {
         ::signal(SIGHUP, SIG_IGN);
         signals::end_by_signal(SIGHUP);
       }, SIGHUP},
      {"held, none came", [] {
         signals::install_ending_signals();
         signals::defer_ending_signals();
         ::_exit(signals::held_ending_signal() == 0 ? 6 : 7);
       }, 1006},
      {"ignored at start", [] {
         ::signal(SIGHUP, SIG_IGN);
         signals::install_ending_signals();
         ::raise(SIGHUP);
         ::_exit(signals::held_ending_signal() == 0 ? 8 : 9);
       }, 1008},
  };
  for (const auto& c : cases) EXPECT_EQ(ending_of(c.body), c.ending) << c.what;
}

}  // namespace
