// SPDX-License-Identifier: MIT
#include "kit/term/signals.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cerrno>
#include <cstring>

namespace kit::term::signals {
namespace {

volatile sig_atomic_t g_ending = 0;
volatile sig_atomic_t g_resizes = 0;
constexpr std::array<int, 3> kEndingSignals{SIGINT, SIGTERM, SIGHUP};
constexpr std::array<int, 4> kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

std::array<struct sigaction, kEndingSignals.size()> g_old_ending{};
std::array<bool, kEndingSignals.size()> g_installed{};
struct sigaction g_old_winch {};
std::array<struct sigaction, kCrashSignals.size()> g_old_crash{};

// Worked out beforehand: a handler may only open, write and set modes.
char g_bytes[512];
std::size_t g_length = 0;
termios g_modes{};
bool g_have_modes = false;
char g_tty[256];  // the terminal's device, opened again to write without blocking

// Writing stretches open, and the timer that ends a blocked one.
volatile sig_atomic_t g_writing = 0;
timer_t g_grace{};
bool g_have_grace = false;
constexpr int kGraceSignal = SIGALRM;
struct sigaction g_old_grace {};

void set_grace(long ms) {
  if (!g_have_grace) return;
  itimerspec when{};
  when.it_value.tv_sec = ms / 1000;
  when.it_value.tv_nsec = (ms % 1000) * 1000000L;
  timer_settime(g_grace, 0, &when, nullptr);
}

// The prepared bytes, as far as the terminal takes them now (a write of our
// own descriptor could wait for good), then the modes it had. A description
// of the device of our own, so that the non-blocking flag stays ours.
void give_back() {
  const int fd = g_tty[0] != '\0' ? open(g_tty, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd >= 0) {
    const char* p = g_bytes;
    std::size_t left = g_length;
    while (left > 0) {
      const ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    close(fd);
  }
  if (g_have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_modes);
}

void on_ending(int sig) {
  g_ending = sig;
  if (g_writing > 0) set_grace(Writing::kGraceMs);
}

void on_grace(int) {
  if (g_writing == 0 || g_ending == 0) return;  // the writing finished in time
  give_back();
  die_by(g_ending);
}

void on_winch(int) { g_resizes = g_resizes + 1; }

void on_crash(int sig) {
  give_back();
  die_by(sig);
}

}  // namespace

void install() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction old {};
    sigaction(kEndingSignals[i], nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started with nohup or the like
    struct sigaction sa {};
    sa.sa_handler = on_ending;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a write to a terminal nobody reads gives up, and is
    // given the grace it has.
    sa.sa_flags = 0;
    sigaction(kEndingSignals[i], &sa, &g_old_ending[i]);
    g_installed[i] = true;
  }
  struct sigaction grace {};
  grace.sa_handler = on_grace;
  sigemptyset(&grace.sa_mask);
  sigaction(kGraceSignal, &grace, &g_old_grace);
  sigevent ev{};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = kGraceSignal;
  g_have_grace = timer_create(CLOCK_MONOTONIC, &ev, &g_grace) == 0;
  struct sigaction winch {};
  winch.sa_handler = on_winch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &g_old_winch);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    struct sigaction sa {};
    sa.sa_handler = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER;
    sigaction(kCrashSignals[i], &sa, &g_old_crash[i]);
  }
}

void uninstall() {
  forget_give_back();
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    if (g_installed[i]) sigaction(kEndingSignals[i], &g_old_ending[i], nullptr);
  g_installed = {};
  if (g_have_grace) timer_delete(g_grace);
  g_have_grace = false;
  sigaction(kGraceSignal, &g_old_grace, nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &g_old_crash[i], nullptr);
}

int ending() { return g_ending; }
int resizes() { return g_resizes; }

sigset_t awaited() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGWINCH);
  return set;
}

void prepare_give_back(std::string_view bytes, const termios* modes) {
  g_length = 0;
  g_have_modes = false;
  if (modes != nullptr) g_modes = *modes;
  g_have_modes = modes != nullptr;
  const std::size_t n = bytes.size() < sizeof g_bytes ? bytes.size() : sizeof g_bytes;
  std::memcpy(g_bytes, bytes.data(), n);
  g_length = n;
  if (ttyname_r(STDOUT_FILENO, g_tty, sizeof g_tty) != 0) g_tty[0] = '\0';
}

void forget_give_back() {
  g_length = 0;
  g_have_modes = false;
}

Writing::Writing() {
  g_writing = g_writing + 1;
  if (g_ending != 0) set_grace(kGraceMs);
}

Writing::~Writing() {
  g_writing = g_writing - 1;
  if (g_writing == 0) set_grace(0);
}

void die_by(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace kit::term::signals
