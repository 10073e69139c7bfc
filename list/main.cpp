// SPDX-License-Identifier: MIT
// varlist: prints the file groups of the BBS in $RA and their file areas.
// --help or --version alone is answered; other arguments are ignored.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "bbs/paths.h"
#include "list/command_line.h"
#include "list/list_groups.h"
#include "list/output.h"

namespace {

int run(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const varlist::Request request = varlist::parse_arguments(args);
  if (request != varlist::Request::list) return varlist::answer(request, 1, 2);

  // Only the character set matters (names are shown as glyphs or as '?');
  // the other categories would cost a file each to load.
  std::setlocale(LC_CTYPE, "");
  const bool out_is_terminal = ::isatty(1) == 1;
  varlist::ListingIo io;
  // Into a file or a pipe the failure text is seen by nobody: it goes to
  // stderr as well, and no key is waited for that nobody knows to press.
  io.failure_to_err = !out_is_terminal;
  io.wait_for_key = out_is_terminal && ::isatty(0) == 1;
  return varlist::list_groups(bbs::system_dir(), varlist::locale_charset(), io);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe (varlist | head) ends the listing quietly by SIGPIPE, as
  // it ends other tools, even when the parent left the signal ignored or
  // blocked.
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);

  // The message of running out is written as it stands: there may be no
  // memory to make one.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    varlist::say(2, "varlist: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varlist: %s\n", e.what());
  }
  return varlist::out_of_memory;
}
