// varnel: marks BBS file groups as disks and mounts or dismounts them.
#include <clocale>

#include "catalogue/catalogue.h"
#include "kit/term/ncurses_terminal.h"
#include "kit/ui.h"
#include "shell/app.h"

int main() {
  std::setlocale(LC_ALL, "");
  kit::term::NcursesTerminal terminal;
  kit::Ui ui(terminal);
  catalogue::Catalogue cat;
  shell::App app(ui, cat);
  app.start_up();
  app.run_main_menu();
  app.shut_down();
  return 0;
}
