// SPDX-License-Identifier: MIT
#include "bbs/record_reader.h"

#include <cerrno>
#include <sys/stat.h>

namespace bbs {

Errno open_for_reading(File& f, const std::string& path) {
  if (Errno e = f.open(path, File::Mode::read)) return e;
  struct stat st;
  if (::fstat(f.fd(), &st) != 0) {
    const Errno e = errno;
    (void)f.close();  // refused already; nothing more to tell
    return e;
  }
  if (S_ISDIR(st.st_mode)) {
    (void)f.close();  // refused already; nothing more to tell
    return EISDIR;
  }
  return 0;
}

}  // namespace bbs
