// SPDX-License-Identifier: MIT
// varnel: marks BBS file groups as disks and mounts or dismounts them.
#include <clocale>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "kit/term/ncurses_terminal.h"
#include "kit/ui.h"
#include "shell/app.h"
#include "shell/environment.h"

int main() {
  // The start directory is taken before anything else is done.
  shell::Environment env = shell::process_environment();
  std::setlocale(LC_ALL, "");
  std::unique_ptr<kit::term::NcursesTerminal> terminal;
  try {
    terminal = std::make_unique<kit::term::NcursesTerminal>();
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "varnel: %s\n", e.what());
    return 1;
  }
  kit::Ui ui(*terminal);
  catalogue::Catalogue cat;
  shell::App app(ui, cat, env);
  app.start_up();
  app.run_main_menu();
  app.shut_down();
  return 0;
}
