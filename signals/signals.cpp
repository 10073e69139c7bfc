// SPDX-License-Identifier: MIT
#include "signals/signals.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace signals {
namespace {

constexpr std::array<int, 3> kEndingSignals{SIGINT, SIGTERM, SIGHUP};
constexpr std::array<int, 4> kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
constexpr int kGraceSignal = SIGALRM;

// What the handlers look at and change.
volatile sig_atomic_t g_holding = 0;  // an ending signal is held, not acted on
volatile sig_atomic_t g_held = 0;
volatile sig_atomic_t g_resizes = 0;
volatile sig_atomic_t g_writing = 0;  // Writing stretches open

// The actions found at install, put back at uninstall.
struct Found {
  std::array<struct sigaction, kEndingSignals.size()> ending{};
  std::array<bool, kEndingSignals.size()> replaced{};
  struct sigaction winch {};
  struct sigaction grace {};
  std::array<struct sigaction, kCrashSignals.size()> crash{};
} g_found;

// Worked out beforehand: a handler may only open, write and set modes.
struct GiveBack {
  char bytes[512];
  std::size_t length = 0;
  termios modes{};
  bool have_modes = false;
  char tty[256];  // the terminal's device, opened again to write without blocking
} g_give_back;

// The timer that ends a blocked writing stretch.
struct Grace {
  timer_t timer{};
  bool have = false;
} g_grace;

void set_grace(long ms) {
  if (!g_grace.have) return;
  itimerspec when{};
  when.it_value.tv_sec = ms / 1000;
  when.it_value.tv_nsec = (ms % 1000) * 1000000L;
  timer_settime(g_grace.timer, 0, &when, nullptr);
}

// The prepared bytes, as far as the terminal takes them now (a write of our
// own descriptor could wait for good), then the modes it had. A description
// of the device of our own, so that the non-blocking flag stays ours.
void give_back() {
  const GiveBack& g = g_give_back;
  const int fd = g.tty[0] != '\0' ? open(g.tty, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd >= 0) {
    const char* p = g.bytes;
    std::size_t left = g.length;
    while (left > 0) {
      const ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    close(fd);
  }
  if (g.have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g.modes);
}

void set_default(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

void on_ending(int sig) {
  const int saved = errno;  // the interrupted call's may be looked at next
  if (g_holding) {
    g_held = sig;
    if (g_writing > 0) set_grace(Writing::kGraceMs);
  } else {
    // Nothing changed yet: the default action, once this handler returns
    // and the signal is unblocked.
    set_default(sig);
    raise(sig);
  }
  errno = saved;
}

void on_grace(int) {
  if (g_writing == 0 || g_held == 0) return;  // the writing finished in time
  give_back();
  end_by_signal(g_held);
}

void on_winch(int) { g_resizes = g_resizes + 1; }

void on_crash(int sig) {
  give_back();
  end_by_signal(sig);
}

void install(int sig, void (*handler)(int), int flags, const sigset_t& mask, struct sigaction* found) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_mask = mask;
  sa.sa_flags = flags;
  sigaction(sig, &sa, found);
}

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

sigset_t empty_set() {
  sigset_t set;
  sigemptyset(&set);
  return set;
}

}  // namespace

void install_ending_signals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction old {};
    sigaction(kEndingSignals[i], nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started with nohup or the like
    // No SA_RESTART: a blocking call in progress returns at once; a write
    // to the terminal that does not finish has the grace of Writing.
    install(kEndingSignals[i], on_ending, 0, ending_set(), &g_found.ending[i]);
    g_found.replaced[i] = true;
  }
}

void defer_ending_signals() { g_holding = 1; }

int held_ending_signal() { return g_held; }

void end_by_signal(int sig) {
  set_default(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void install_screen_signals() {
  defer_ending_signals();
  install_ending_signals();
  install(kGraceSignal, on_grace, 0, empty_set(), &g_found.grace);
  sigevent ev{};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = kGraceSignal;
  g_grace.have = timer_create(CLOCK_MONOTONIC, &ev, &g_grace.timer) == 0;
  install(SIGWINCH, on_winch, SA_RESTART, empty_set(), &g_found.winch);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
    install(kCrashSignals[i], on_crash, SA_NODEFER, empty_set(), &g_found.crash[i]);
}

void uninstall_screen_signals() {
  forget_give_back();
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    if (g_found.replaced[i]) sigaction(kEndingSignals[i], &g_found.ending[i], nullptr);
  g_found.replaced = {};
  if (g_grace.have) timer_delete(g_grace.timer);
  g_grace.have = false;
  sigaction(kGraceSignal, &g_found.grace, nullptr);
  sigaction(SIGWINCH, &g_found.winch, nullptr);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &g_found.crash[i], nullptr);
  g_holding = 0;
}

int resizes() { return g_resizes; }

sigset_t awaited() {
  sigset_t set = ending_set();
  sigaddset(&set, SIGWINCH);
  return set;
}

void prepare_give_back(std::string_view bytes, const termios* modes) {
  GiveBack& g = g_give_back;
  g.length = 0;
  g.have_modes = false;
  if (modes != nullptr) g.modes = *modes;
  g.have_modes = modes != nullptr;
  const std::size_t n = bytes.size() < sizeof g.bytes ? bytes.size() : sizeof g.bytes;
  std::memcpy(g.bytes, bytes.data(), n);
  g.length = n;
  if (ttyname_r(STDOUT_FILENO, g.tty, sizeof g.tty) != 0) g.tty[0] = '\0';
}

void forget_give_back() {
  g_give_back.length = 0;
  g_give_back.have_modes = false;
}

Writing::Writing() {
  g_writing = g_writing + 1;
  if (g_held != 0) set_grace(kGraceMs);
}

Writing::~Writing() {
  g_writing = g_writing - 1;
  if (g_writing == 0) set_grace(0);
}

}  // namespace signals
