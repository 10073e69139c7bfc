// SPDX-License-Identifier: MIT
#include "bbs/record_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace bbs {

namespace {
constexpr std::size_t piece_size = 1024 * 1024;
}  // namespace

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

RecordBytes::~RecordBytes() {
  if (map_) ::munmap(map_, map_size_);
}

Errno RecordBytes::load(File& f, std::size_t record_size, std::size_t max_records, Source source) {
  if (source != Source::read && map(f, record_size, max_records)) return 0;
  if (source == Source::map) return 0;
  return read(f, record_size, max_records);
}

bool RecordBytes::map(File& f, std::size_t record_size, std::size_t max_records) {
  struct stat st;
  if (::fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, f.fd(), 0);
  if (m == MAP_FAILED) return false;
  map_ = m;
  map_size_ = size;
  data_ = static_cast<const std::uint8_t*>(m);
  count_ = std::min(size / record_size, max_records);
  return true;
}

Errno RecordBytes::read(File& f, std::size_t record_size, std::size_t max_records) {
  const std::size_t limit = max_records > SIZE_MAX / record_size ? SIZE_MAX : record_size * max_records;
  std::size_t used = 0, capacity = 0;
  Errno error = 0;
  while (used < limit) {
    const std::size_t want = std::min(piece_size, limit - used);
    if (used + want > capacity) {
      // Not zeroed: only what was read is ever looked at.
      capacity = std::max(used + want, 2 * capacity);
      std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
      if (used) std::memcpy(grown.get(), copy_.get(), used);
      copy_ = std::move(grown);
    }
    std::size_t got = 0;
    error = f.read(copy_.get() + used, want, &got);
    used += got;
    if (error != 0 || got < want) break;
  }
  data_ = copy_.get();
  count_ = used / record_size;
  return error;
}

namespace detail {
thread_local sigjmp_buf lost_pages;
thread_local volatile std::sig_atomic_t catching = 0;
}  // namespace detail

namespace {
// A SIGBUS outside catch_lost_pages is what it always is: the default
// action, on the way back from here.
extern "C" void on_lost_pages(int sig) {
  if (!detail::catching) {
    std::signal(sig, SIG_DFL);
    return;
  }
  siglongjmp(detail::lost_pages, 1);
}
}  // namespace

LostPagesGuard::LostPagesGuard() {
  struct sigaction guard {};
  guard.sa_handler = on_lost_pages;
  sigemptyset(&guard.sa_mask);
  ::sigaction(SIGBUS, &guard, &before_);
}

LostPagesGuard::~LostPagesGuard() { ::sigaction(SIGBUS, &before_, nullptr); }

}  // namespace bbs
