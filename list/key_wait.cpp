// SPDX-License-Identifier: MIT
#include "list/key_wait.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace varlist {
namespace {

// The terminal settings to put back if a signal ends the wait.
int g_key_fd = -1;
termios g_saved_termios;

extern "C" void restore_and_reraise(int sig) {
  ::tcsetattr(g_key_fd, TCSANOW, &g_saved_termios);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

// Signal keys are keys too, so Ctrl+C ends the wait like any other and the
// settings are always put back.
void wait_for_one_key(int fd) {
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_key_fd = fd;
  g_saved_termios = saved;
  // SIGINT too: sent by kill, it does not come from the keyboard here.
  const int signals[] = {SIGHUP, SIGTERM, SIGQUIT, SIGINT};
  void (*old[4])(int);
  for (int i = 0; i < 4; ++i) old[i] = std::signal(signals[i], restore_and_reraise);
  if (::tcsetattr(fd, TCSANOW, &raw) == 0) {
    char c;
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(fd, TCSANOW, &saved);
  }
  for (int i = 0; i < 4; ++i) std::signal(signals[i], old[i]);
}

}  // namespace varlist
