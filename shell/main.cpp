// SPDX-License-Identifier: MIT
// varnel: marks BBS file groups as disks and mounts or dismounts them.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "kit/term/ncurses_terminal.h"
#include "kit/ui.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/environment.h"

int main(int argc, char** argv) {
  // The start directory is taken before anything else is done.
  shell::Environment env = shell::process_environment();
  std::setlocale(LC_ALL, "");
  if (argc > 1) {
    // The commands for scripts: no terminal, nothing drawn.
    shell::CommandContext ctx;
    ctx.start_dir = env.start_dir;
    ctx.system_dir = env.system_dir;
    const char* codeset = nl_langinfo(CODESET);
    ctx.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    return shell::run_command_line(std::vector<std::string>(argv + 1, argv + argc), ctx);
  }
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
