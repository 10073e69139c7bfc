// SPDX-License-Identifier: MIT
// What a power cut leaves, for the crash tests. Through the file seam it
// sees every change made to the files of some directories (writes,
// truncations, syncs, files created, renamed and removed, directories
// synced) and keeps what is on the disk for sure (synced) apart from what
// may or may not be (not yet synced). It can cut the program short before
// any change by throwing Crash, and then lay the directories out as a power
// cut might: everything synced, and of the rest any chosen subset of the
// pieces. A write is cut into pieces at every page (4 KiB) and, in the
// files given a record size, at every record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bbs/file_io.h"

namespace testing_support {

struct Crash {};

class CrashDisk {
 public:
  // Takes the directories' regular files as they are now as synced.
  // `record_sizes` by file name, e.g. {"FILES.RA", 168}.
  CrashDisk(const std::vector<std::string>& dirs, std::map<std::string, std::size_t> record_sizes = {});
  ~CrashDisk();
  CrashDisk(const CrashDisk&) = delete;
  CrashDisk& operator=(const CrashDisk&) = delete;

  // Throws Crash just before change number `n` (from 1) is made; 0: never.
  void stop_at(long n) { stop_at_ = n; }
  // Changes seen so far (in the watched directories or not).
  long changes() const { return changes_; }
  // Stops watching: what the program does from now on is not recorded.
  void stop_watching();

  // The pieces not yet synced, each of which a power cut may keep or lose.
  std::size_t pending() const;
  // Writes the directories as a power cut would leave them, keeping the
  // pending pieces whose `kept` entry is true (in the order of pending()).
  void power_cut(const std::vector<bool>& kept) const;

 private:
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  struct Piece {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
    bool truncate = false;
  };
  struct Node {
    std::vector<std::uint8_t> synced;
    std::vector<Piece> pending;
    std::size_t record_size = 0;
  };
  struct DirOp {
    enum class Kind { create, rename, remove } kind;
    std::string name, to;
    Key node;
  };
  struct Dir {
    std::string path;
    std::map<std::string, Key> synced;
    std::vector<DirOp> pending;
  };

  void seen(const bbs::FileChange& c);
  Dir* dir_of(int dir_fd, const std::string& name, std::string* base);
  static void apply(std::vector<std::uint8_t>& content, const Piece& p);

  std::map<Key, Node> nodes_;
  std::map<Key, Dir> dirs_;
  std::map<std::string, std::size_t> record_sizes_;
  long changes_ = 0, stop_at_ = 0;
  bool watching_ = true;
};

}  // namespace testing_support
