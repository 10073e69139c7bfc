// SPDX-License-Identifier: MIT
// varlist: every named file group of the BBS and, under each, the file
// areas that belong to it, on standard output.
#pragma once

#include <string>

namespace varlist {

// How names (code page 437) reach the terminal.
enum class NameCharset {
  utf8,   // every byte outside printable ASCII as its PC glyph
  ascii,  // printable ASCII as it is, every other byte as '?'
};

struct ListingIo {
  int out_fd = 1;
  int err_fd = 2;
  // After an open failure, wait for one key on key_fd (a terminal).
  bool wait_for_key = false;
  // An open failure is also said on err_fd, with the program's name (for
  // standard output that is not a terminal).
  bool failure_to_err = false;
  int key_fd = 0;
};

// Exit statuses.
constexpr int listed = 0;
constexpr int open_failed = 1;      // "Unable to open" on standard output
constexpr int output_failed = 2;    // standard output could not be written
constexpr int read_failed = 3;      // a file failed in the middle of reading
constexpr int out_of_memory = 4;    // said on standard error; nothing listed
constexpr int close_failed = 255;

// The listing of the BBS in `system_dir`. Returns the exit status. Throws
// std::bad_alloc when memory runs out, before anything is listed.
int list_groups(const std::string& system_dir, NameCharset charset, const ListingIo& io);

// The charset of the current locale (after setlocale).
NameCharset locale_charset();

}  // namespace varlist
