// SPDX-License-Identifier: MIT
// varlist: prints the file groups of the BBS in $RA and their file areas.
// Command-line arguments are ignored.
#include <clocale>
#include <csignal>
#include <unistd.h>

#include "bbs/paths.h"
#include "list/list_groups.h"

int main() {
  // Only the character set matters (names are shown as glyphs or as '?');
  // the other categories would cost a file each to load.
  std::setlocale(LC_CTYPE, "");
  // A closed pipe is reported as a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  varlist::ListingIo io;
  io.wait_for_key = ::isatty(0) == 1;
  return varlist::list_groups(bbs::system_dir(), varlist::locale_charset(), io);
}
