// SPDX-License-Identifier: MIT
#include "list/command_line.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "list/list_groups.h"

#ifndef VARNEL_VERSION
#error "VARNEL_VERSION must be defined"
#endif

namespace varlist {
namespace {

// False with errno set when not all of it could be written.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so each turn goes on from what is done.
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    // A signal that came before anything was written is no failure; the same write is tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

Request parse_arguments(const std::vector<std::string>& args) {
  // Two arguments such as --help --version fail both size tests and so list.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Request::help;
  if (args.size() == 1 && args[0] == "--version") return Request::version;
  return Request::list;
}

std::string help_text() {
  return "Usage: varlist [--help | -h | --version]\n"
         "Prints every named file group of a RemoteAccess BBS and, under each, the\n"
         "file areas that belong to it. Any other command line lists, its\n"
         "arguments ignored.\n"
         "Environment: RA (the BBS system directory); LANG, LC_ALL (UTF-8 or ASCII).\n"
         "Files: $RA/FGROUPS.RA and $RA/FILES.RA, read only.\n"
         "Exit status: 0 listed, 1 a file cannot be opened, 2 output failed,\n"
         "  3 a file failed while read, 4 out of memory, 255 a close failed. See varlist(1).\n";
}

std::string version_text() { return "varlist " VARNEL_VERSION "\n"; }

int answer(Request request, int out_fd, int err_fd) {
  // Anything but help gets the version text, so the caller must handle list itself.
  const std::string text = request == Request::help ? help_text() : version_text();
  // Cleared so that a write that returns 0 without setting errno is reported as a short write, not
  // with an older error.
  errno = 0;
  if (write_all(out_fd, text)) return 0;
  const std::string why = errno != 0 ? std::strerror(errno) : "short write";
  // The result is not looked at: the status is output_failed either way.
  write_all(err_fd, "varlist: cannot write to standard output: " + why + "\n");
  return output_failed;
}

}  // namespace varlist
