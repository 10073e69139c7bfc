// SPDX-License-Identifier: MIT
#include "kit/term/signals.h"

#include <unistd.h>

#include <array>
#include <cstddef>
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

// Worked out beforehand: a handler may only write(2).
char g_bytes[512];
std::size_t g_length = 0;
termios g_modes{};
bool g_have_modes = false;

void on_ending(int sig) { g_ending = sig; }
void on_winch(int) { g_resizes = g_resizes + 1; }

void give_back() {
  const char* p = g_bytes;
  std::size_t left = g_length;
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (g_have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_modes);
}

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
    sa.sa_flags = SA_RESTART;  // file writes in progress carry on
    sigaction(kEndingSignals[i], &sa, &g_old_ending[i]);
    g_installed[i] = true;
  }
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
}

void forget_give_back() {
  g_length = 0;
  g_have_modes = false;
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
