// SPDX-License-Identifier: MIT
// Every whole record of one BBS file at once, handed out as views over the
// file's bytes (GroupView, AreaView). A regular file can be mapped: its
// pages come from the page cache as they are, with no copy. Anything else
// is read in pieces of 1 MiB.
#pragma once

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bbs/file_io.h"

namespace bbs {

// Opens a BBS file for reading. A directory counts as a file that cannot be
// opened (EISDIR), as it would under DOS.
[[nodiscard]] Errno open_for_reading(File& f, const std::string& path);

// The bytes of a file's whole records, mapped or read.
class RecordBytes {
 public:
  enum class Source {
    map_or_read,  // map a regular file, read anything else
    read,         // always read
    map,          // map a regular file, or take nothing (mapped() is false)
  };

  RecordBytes() = default;
  RecordBytes(const RecordBytes&) = delete;
  RecordBytes& operator=(const RecordBytes&) = delete;
  ~RecordBytes();

  // Takes at most `max_records` records of `record_size` bytes from the
  // start of `f`; a piece at the end shorter than a record is left out. A
  // failed read keeps the whole records before it and returns its errno.
  [[nodiscard]] Errno load(File& f, std::size_t record_size, std::size_t max_records, Source source);

  const std::uint8_t* data() const { return data_; }
  std::size_t count() const { return count_; }
  bool mapped() const { return map_ != nullptr; }

 private:
  bool map(File& f, std::size_t record_size, std::size_t max_records);
  Errno read(File& f, std::size_t record_size, std::size_t max_records);

  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::unique_ptr<std::uint8_t[]> copy_;
  const std::uint8_t* data_ = nullptr;
  std::size_t count_ = 0;
};

// The records of one file as views of type View (GroupView, AreaView).
template <class View>
class FileRecords {
  static constexpr std::size_t cache_line = 64;

 public:
  using Source = RecordBytes::Source;

  [[nodiscard]] Errno load(File& f, Source source = Source::map_or_read, std::size_t max_records = SIZE_MAX) {
    return bytes_.load(f, View::size, max_records, source);
  }

  std::size_t size() const { return bytes_.count(); }
  View operator[](std::size_t i) const { return View(bytes_.data() + i * View::size); }
  bool mapped() const { return bytes_.mapped(); }
  // Asks for the cache lines of record i, for a reader that knows which
  // record it takes a little later.
  void prefetch(std::size_t i) const {
    const std::uint8_t* at = bytes_.data() + i * View::size;
    for (std::size_t b = 0; b < View::size; b += cache_line) __builtin_prefetch(at + b);
    __builtin_prefetch(at + View::size - 1);
  }

  class iterator {
   public:
    explicit iterator(const std::uint8_t* at) : at_(at) {}
    View operator*() const { return View(at_); }
    iterator& operator++() {
      at_ += View::size;
      return *this;
    }
    bool operator==(const iterator&) const = default;

   private:
    const std::uint8_t* at_;
  };
  iterator begin() const { return iterator(bytes_.data()); }
  iterator end() const { return iterator(bytes_.data() + size() * View::size); }

 private:
  RecordBytes bytes_;
};

// Reads the whole records of `f` from where it stands, through one buffer
// of about 1 MiB used again for each piece, and hands each to
// each(index, View) in file order, at most `max_records` of them. *bytes
// gets the count of bytes read. Returns the errno of a failed read; the
// records before it have been handed out.
template <class View, class Each>
[[nodiscard]] Errno read_in_pieces(File& f, std::size_t max_records, std::uint64_t* bytes, Each each) {
  constexpr std::size_t per_piece = (1024 * 1024) / View::size;
  // Not zeroed: only what was read is ever looked at.
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[per_piece * View::size]);
  *bytes = 0;
  for (std::size_t index = 0; index < max_records;) {
    const std::size_t want = std::min(per_piece, max_records - index) * View::size;
    std::size_t got = 0;
    const Errno e = f.read(buffer.get(), want, &got);
    *bytes += got;
    for (std::size_t at = 0; at + View::size <= got; at += View::size) each(index++, View(buffer.get() + at));
    if (e != 0) return e;
    if (got < want) break;
  }
  return 0;
}

// Catches SIGBUS for as long as it lives, and puts back what was there.
// While one lives, any thread can read mapped records with
// catch_lost_pages.
class LostPagesGuard {
 public:
  LostPagesGuard();
  ~LostPagesGuard();
  LostPagesGuard(const LostPagesGuard&) = delete;
  LostPagesGuard& operator=(const LostPagesGuard&) = delete;

 private:
  struct sigaction before_ {};
};

namespace detail {
// Each thread's own: SIGBUS comes to the thread that read the lost page.
extern thread_local sigjmp_buf lost_pages __attribute__((tls_model("initial-exec")));
extern thread_local volatile std::sig_atomic_t catching __attribute__((tls_model("initial-exec")));
}  // namespace detail

// Runs `work`, which reads mapped records, on this thread while a
// LostPagesGuard lives. A mapped file that shrinks under it (or whose disk
// fails a read) raises SIGBUS on the lost pages: `work` is then cut short
// where it is and false is returned. So `work`, and what it calls, keep no
// object that needs destroying and leave what they make whole at every step.
template <class Work>
bool catch_lost_pages(Work&& work) {
  if (sigsetjmp(detail::lost_pages, 1) != 0) {
    detail::catching = 0;
    return false;
  }
  detail::catching = 1;
  work();
  detail::catching = 0;
  return true;
}

// The same, with a guard of its own.
template <class Work>
bool read_mapped_records(Work&& work) {
  const LostPagesGuard guard;
  return catch_lost_pages(work);
}

}  // namespace bbs
