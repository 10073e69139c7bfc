// SPDX-License-Identifier: MIT
// varnel: marks BBS file groups as disks and mounts or dismounts them.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <langinfo.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/lock.h"
#include "kit/term/ncurses_terminal.h"
#include "kit/ui.h"
#include "shell/app.h"
#include "shell/commands/disk_commands.h"
#include "shell/environment.h"
#include "signals/signals.h"

namespace {

// Every way the full-screen program fails: no terminal, the catalogue in
// use, no memory (the commands' statuses are disk_commands').
constexpr int exit_cannot_run = 1;

// Only the character set matters (glyphs on the screen, keys, names on
// standard output). The program speaks English, and so then do the
// system's error texts; the other categories would cost a file each to
// load. The screen loads it at once, a command only for a name beyond
// printable ASCII.
void load_character_set() { std::setlocale(LC_CTYPE, ""); }

// The full-screen program. It needs a terminal on both sides: without one
// it would write escape codes into a file or work blind.
int run_full_screen(const shell::Environment& env) {
  load_character_set();
  if (!isatty(STDIN_FILENO)) {
    std::fputs("varnel: standard input is not a terminal\n", stderr);
    return exit_cannot_run;
  }
  if (!isatty(STDOUT_FILENO)) {
    std::fputs("varnel: standard output is not a terminal\n", stderr);
    return exit_cannot_run;
  }
  // The start directory is held open and locked before anything is drawn:
  // a second varnel on the same catalogue stops here.
  catalogue::CatalogueLock lock;
  if (lock.take(".") != catalogue::CatalogueLock::Outcome::taken) {
    std::fprintf(stderr, "varnel: %s\n", lock.message().c_str());
    return exit_cannot_run;
  }
  std::unique_ptr<kit::term::NcursesTerminal> terminal;
  try {
    terminal = std::make_unique<kit::term::NcursesTerminal>(env.terminal);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "varnel: %s\n", e.what());
    return exit_cannot_run;
  } catch (const std::bad_alloc&) {
    std::fputs("varnel: out of memory\n", stderr);
    return exit_cannot_run;
  }
  // Whatever goes wrong from here, the terminal is given back before the
  // failure is said.
  const char* failure = nullptr;
  try {
    kit::Ui ui(*terminal);
    catalogue::Catalogue cat;
    cat.start_dir_fd = lock.dir_fd();
    shell::App app(ui, cat, env);
    app.start_up();
    app.run_main_menu();
    app.shut_down();
    return shell::exit_done;
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    terminal.reset();
    std::fprintf(stderr, "varnel: %s\n", e.what());
    return exit_cannot_run;
  } catch (...) {
    failure = "unexpected failure";
  }
  terminal.reset();
  std::fprintf(stderr, "varnel: %s\n", failure);
  return exit_cannot_run;
}

// The commands for scripts: no terminal, nothing drawn.
int run_command(const shell::Environment& env, std::vector<std::string> args) {
  shell::CommandContext ctx;
  ctx.start_dir = env.start_dir;
  ctx.system_dir = env.system_dir;
  ctx.utf8 = [] {
    static const bool utf8 = [] {
      load_character_set();
      const char* codeset = nl_langinfo(CODESET);
      return codeset && std::strcmp(codeset, "UTF-8") == 0;
    }();
    return utf8;
  };
  ctx.take_lock = [](const std::string& start_dir, unsigned wait_seconds) {
    auto lock = std::make_shared<catalogue::CatalogueLock>();
    shell::LockOutcome o;
    switch (lock->take(start_dir, std::chrono::seconds(wait_seconds))) {
      case catalogue::CatalogueLock::Outcome::taken:
        o.dir_fd = lock->dir_fd();
        o.hold = lock;
        break;
      case catalogue::CatalogueLock::Outcome::busy:
        o.state = shell::LockOutcome::State::in_use;
        o.holder = lock->holder();
        break;
      case catalogue::CatalogueLock::Outcome::failed:
        o.state = shell::LockOutcome::State::failed;
        o.message = lock->message();
        break;
    }
    return o;
  };
  ctx.take_bbs_lock = [](const std::string& system_dir, unsigned wait_seconds) {
    auto lock = std::make_shared<catalogue::BbsLock>();
    shell::LockOutcome o;
    switch (lock->take(system_dir, std::chrono::seconds(wait_seconds))) {
      case catalogue::BbsLock::Outcome::taken:
        o.hold = lock;
        break;
      case catalogue::BbsLock::Outcome::busy:
        o.state = shell::LockOutcome::State::in_use;
        o.holder = lock->holder();
        o.message = lock->failure().message();
        break;
      case catalogue::BbsLock::Outcome::failed:
        o.state = shell::LockOutcome::State::failed;
        if (!lock->dir_missing()) o.message = lock->failure().message();
        break;
    }
    return o;
  };
  signals::install_ending_signals();
  int status = shell::exit_io_failed;
  try {
    status = shell::run_disk_command(args, ctx);
  } catch (const std::bad_alloc&) {
    std::fputs("varnel: out of memory\n", stderr);
  }
  // A signal held during a mount or a dismount ends the program now that
  // it has finished and said so.
  if (const int sig = signals::held_ending_signal()) signals::end_by_signal(sig);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The start directory is taken before anything else is done.
  const shell::Environment env = shell::process_environment();
  // Past a file-size limit a write fails with EFBIG and is reported like
  // any other failure, rather than the signal ending the program mid-save.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc > 1) return run_command(env, std::vector<std::string>(argv + 1, argv + argc));
  return run_full_screen(env);
}
