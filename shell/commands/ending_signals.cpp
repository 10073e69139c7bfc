// SPDX-License-Identifier: MIT
#include "shell/commands/ending_signals.h"

#include <csignal>
#include <unistd.h>

namespace shell {
namespace {

volatile std::sig_atomic_t g_deferring = 0;
volatile std::sig_atomic_t g_held = 0;

constexpr int ending[] = {SIGINT, SIGTERM, SIGHUP};

void on_ending_signal(int sig) {
  if (g_deferring) {
    g_held = sig;
    return;
  }
  // Nothing changed yet: the default action, once this handler returns
  // and the signal is unblocked.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

}  // namespace

void install_ending_signals() {
  for (const int sig : ending) {
    struct sigaction old {};
    // One the caller ignored (nohup) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    for (const int other : ending) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
}

void defer_ending_signals() { g_deferring = 1; }

int held_ending_signal() { return g_held; }

void end_by_signal(int sig) {
  // Called outside the handler, where the signal is not blocked.
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace shell
