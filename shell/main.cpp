// SPDX-License-Identifier: MIT
// varnel: marks BBS file groups as disks and mounts or dismounts them.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "kit/term/ncurses_terminal.h"
#include "kit/ui.h"
#include "shell/app.h"
#include "shell/environment.h"

namespace {

// The full-screen program. It needs a terminal on both sides: without one
// it would write escape codes into a file or work blind.
int run_full_screen(const shell::Environment& env) {
  if (!isatty(STDIN_FILENO)) {
    std::fputs("varnel: standard input is not a terminal\n", stderr);
    return 1;
  }
  if (!isatty(STDOUT_FILENO)) {
    std::fputs("varnel: standard output is not a terminal\n", stderr);
    return 1;
  }
  std::unique_ptr<kit::term::NcursesTerminal> terminal;
  try {
    terminal = std::make_unique<kit::term::NcursesTerminal>();
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "varnel: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("varnel: out of memory\n", stderr);
    return 1;
  }
  // Whatever goes wrong from here, the terminal is given back before the
  // failure is said.
  const char* failure = nullptr;
  try {
    kit::Ui ui(*terminal);
    catalogue::Catalogue cat;
    shell::App app(ui, cat, env);
    app.start_up();
    app.run_main_menu();
    app.shut_down();
    return 0;
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    terminal.reset();
    std::fprintf(stderr, "varnel: %s\n", e.what());
    return 1;
  } catch (...) {
    failure = "unexpected failure";
  }
  terminal.reset();
  std::fprintf(stderr, "varnel: %s\n", failure);
  return 1;
}

}  // namespace

int main() {
  // The start directory is taken before anything else is done.
  const shell::Environment env = shell::process_environment();
  std::setlocale(LC_ALL, "");
  return run_full_screen(env);
}
