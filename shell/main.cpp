// SPDX-License-Identifier: MIT
// varnel: marks BBS file groups as disks and mounts or dismounts them.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "catalogue/lock.h"
#include "kit/term/ncurses_terminal.h"
#include "kit/ui.h"
#include "shell/app.h"
#include "shell/environment.h"

int main() {
  // The start directory is taken before anything else is done.
  shell::Environment env = shell::process_environment();
  std::setlocale(LC_ALL, "");
  // Past a file-size limit a write fails with EFBIG and is reported like
  // any other failure, rather than the signal ending the program mid-save.
  std::signal(SIGXFSZ, SIG_IGN);

  // The start directory is held open and locked before anything is drawn:
  // a second varnel on the same catalogue stops here.
  catalogue::Catalogue cat;
  catalogue::CatalogueLock lock;
  if (lock.take(".") != catalogue::CatalogueLock::Outcome::taken) {
    std::fprintf(stderr, "varnel: %s\n", lock.message().c_str());
    return 1;
  }
  cat.start_dir_fd = lock.dir_fd();

  std::unique_ptr<kit::term::NcursesTerminal> terminal;
  try {
    terminal = std::make_unique<kit::term::NcursesTerminal>();
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "varnel: %s\n", e.what());
    return 1;
  }
  kit::Ui ui(*terminal);
  shell::App app(ui, cat, env);
  app.start_up();
  app.run_main_menu();
  app.shut_down();
  return 0;
}
