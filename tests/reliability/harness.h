// SPDX-License-Identifier: MIT
// Shared by the reliability tests: whole-directory snapshots compared byte
// for byte, runs with one injected fault, and the figures of a run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/disk_record.h"
#include "catalogue/testing/recording_reporter.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"

namespace reliability {

// What the tests build their files with.
using catalogue::DiskRecord;
using testing_support::AreaShape;
using testing_support::concat;
using testing_support::make_area;
using testing_support::make_group;
using testing_support::write_bytes;

// Every entry under a directory by its path relative to it: a regular
// file's bytes, or a marker for anything else. Temporary files left behind
// show up as extra entries.
using Tree = std::map<std::string, std::string>;
Tree snapshot(const std::string& root);

// The whole file, read with plain system calls (quick in debug builds).
std::vector<std::uint8_t> file_bytes(const std::string& path);

// The start directory without the journal, which a mount writes whether
// it is done or not.
Tree without_journal(Tree t);

// Equal trees, or what differs: entries added, removed, or the first byte
// where a file changed. Counts every file compared.
::testing::AssertionResult same_tree(const Tree& expected, const Tree& actual);
::testing::AssertionResult same_bytes(const std::vector<std::uint8_t>& expected,
                                      const std::vector<std::uint8_t>& actual);

// A failure message ("Unable to open PATH: reason") without its reason,
// which must be there: the system's words after the path's ": ". Without
// one, the message and a note that it is missing, so that a comparison
// fails.
std::string without_reason(const std::string& said);

// Runs `op` with the n-th file operation failing with `error` (n = 0: no
// fault) and returns how many file operations it made.
long run_with_fault(long n, const std::function<void()>& op, int error = 5 /* EIO */);

// Runs `work` in a forked child and returns what it returned; a child that
// has not finished within `deadline` is killed and gives "timed out", one
// that dies gives "died by signal N". So a hang fails a test instead of
// stopping the suite. `prepare` runs first in the child (limits, say).
std::string run_in_child(const std::function<std::string()>& work, int deadline_ms = 5000,
                         const std::function<void()>& prepare = {});

// A tmpfs of `kib` KiB mounted on a temporary directory for the object's
// life; error() is the mount's errno (0 when mounted).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(int kib);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  int error() const { return error_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  testing_support::TempDir dir_;
  int error_ = 0;
};

struct Figures {
  long fault_cases = 0;    // runs with an injected or real fault
  long files_compared = 0;
  long configurations = 0; // random configurations tried
};
Figures& figures();

using RecordingReporter = catalogue::testing::RecordingReporter;

// A BBS directory and a start directory with the catalogue that points at
// them.
struct Config {
  testing_support::TempDir bbs, start;
  catalogue::Catalogue cat;
  RecordingReporter reporter;
  Config() {
    cat.system_dir = bbs.path();
    cat.start_dir = start.path();
  }
  std::string groups_path() const { return bbs.file("FGROUPS.RA"); }
  std::string areas_path() const { return bbs.file("FILES.RA"); }
  std::string disks_path() const { return start.file("DISKS.DAT"); }
  // The BBS files; the journal that lies beside them is the tests' own to look at.
  Tree bbs_tree() const { return without_journal(snapshot(bbs.path())); }
  Tree start_tree() const { return snapshot(start.path()); }
  void load() {
    catalogue::reported(catalogue::load_groups(cat), reporter);
    catalogue::reported(catalogue::load_disks(cat), reporter);
  }
};

}  // namespace reliability
