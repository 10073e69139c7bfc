// SPDX-License-Identifier: MIT
#include "shell/command_line.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#ifndef VARNEL_VERSION
#error "VARNEL_VERSION must be defined"
#endif

namespace shell {
namespace {

// False with errno set when not all of it could be written.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  // One write may take only part of the text, so each pass goes on from `done`. An interrupted
  // call is repeated; a return of 0 counts as failure, as repeating it might never end.
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

Request parse_arguments(const std::vector<std::string>& args) {
  // The size is tested first, so args[0] is read only when it exists.
  if (args.size() == 1 && args[0] == "--help") return Request::help;
  if (args.size() == 1 && args[0] == "--version") return Request::version;
  return Request::full_screen;
}

std::string help_text() {
  return "Usage: varnel [--help | --version]\n"
         "Marks file groups of a RemoteAccess BBS as removable disks and puts each\n"
         "disk online or offline in FGROUPS.RA and FILES.RA, on a full screen.\n"
         "Environment: RA (the BBS system directory), VMOUSE=NO (no mouse),\n"
         "  COMSPEC or SHELL (the DOS Shell's interpreter), NO_COLOR, ESCDELAY.\n"
         "Files: $RA/FGROUPS.RA, $RA/FILES.RA; DISKS.DAT in the start directory.\n"
         "See varnel(1).\n";
}

// The version is joined to its neighbours by the compiler, so VARNEL_VERSION must be a string
// literal.
std::string version_text() { return "varnel " VARNEL_VERSION "\n"; }

int answer(Request request, int out_fd, int err_fd) {
  const std::string text = request == Request::help ? help_text() : version_text();
  // Cleared because a write that returns 0 sets no errno; `why` then says "short write" instead of
  // naming some older error.
  errno = 0;
  if (write_all(out_fd, text)) return 0;
  const std::string why = errno != 0 ? std::strerror(errno) : "short write";
  // The result is not looked at: there is no further place to tell a failure of stderr.
  write_all(err_fd, "varnel: cannot write to standard output: " + why + "\n");
  return 1;
}

}  // namespace shell
