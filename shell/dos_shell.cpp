// SPDX-License-Identifier: MIT
#include "shell/dos_shell.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/window.h"

namespace shell {

// Hands the terminal to an interactive interpreter and then takes it back. The candidate list
// leaves out empty values and ends with /bin/sh, so an empty comspec and "/bin/bash" give
// "/bin/bash", "/bin/sh". run_shell saves the screen and suspends the terminal before it tries
// them in turn, and resumes the terminal before it restores what was saved.
std::vector<std::string> interpreter_candidates(std::string_view comspec, std::string_view shell) {
  std::vector<std::string> out;
  for (std::string_view v : {comspec, shell})
    if (!v.empty()) out.emplace_back(v);
  out.emplace_back("/bin/sh");
  return out;
}

bool run_interpreter(const std::string& program) {
  // A close-on-exec pipe tells the parent whether the exec itself failed.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;

  // Ignore interrupt and quit while we wait, as a waiting parent does.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Set before the fork, so there is no moment when Ctrl-C reaches the parent with its old
  // handling.
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Ignored signals stay ignored across exec, so the child must reset them.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execvp(argv[0], argv);
    const int err = errno;
    ssize_t ignored = write(fds[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  // While the parent held this end, the read below would never see end of file.
  close(fds[1]);
  bool started = false;
  if (pid > 0) {
    int err = 0;
    ssize_t n;
    do n = read(fds[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    // A successful exec closes the pipe and read gives 0; a failed one sends errno. The
    // interpreter's own exit status plays no part.
    started = n == 0;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(fds[0]);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return started;
}

void run_shell(kit::Ui& ui, const kit::Rect& main_window, const std::vector<std::string>& candidates) {
  kit::Screen& screen = ui.screen();
  const kit::SavedArea whole(screen, kit::Rect{0, 0, screen.rows(), screen.cols()});
  const kit::SavedArea window(screen, kit::with_shadow(main_window));

  screen.fill(kit::Rect{0, 0, screen.rows(), screen.cols()}, ' ', ui.screen_attrs.normal);
  ui.refresh();
  ui.terminal().suspend();
  if (isatty(STDOUT_FILENO)) {
    std::fputs("Type exit to return to varnel.\n", stdout);
    std::fflush(stdout);
  }
  // A failure to start one interpreter falls back to the next; none is
  // reported.
  for (const std::string& program : candidates)
    if (run_interpreter(program)) break;
  ui.terminal().resume();

  whole.restore(screen);
  window.restore(screen);
}

}  // namespace shell
