// SPDX-License-Identifier: MIT
// varnel: marks BBS file groups as disks and mounts or dismounts them.
#include <clocale>
#include <cstring>
#include <filesystem>
#include <langinfo.h>
#include <string>
#include <system_error>
#include <vector>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "bbs/paths.h"
#include "catalogue/catalogue.h"
#include "kit/term/ncurses_terminal.h"
#include "kit/ui.h"
#include "shell/app.h"
#include "shell/command_line.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc > 1) {
    // The commands for scripts: no terminal, nothing drawn.
    shell::CommandContext ctx;
    std::error_code ec;
    ctx.start_dir = std::filesystem::current_path(ec).string();
    ctx.system_dir = bbs::system_dir();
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
  shell::App app(ui, cat);
  app.start_up();
  app.run_main_menu();
  app.shut_down();
  return 0;
}
