// SPDX-License-Identifier: MIT
// varnel's commands for scripts: `disks`, `mount` and `dismount` do what the
// Disks menu does, without a terminal.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bbs {
struct Failure;
}

namespace shell {

// Exit statuses of the commands.
constexpr int exit_done = 0;
constexpr int exit_open_failed = 1;  // a file cannot be opened
constexpr int exit_usage = 2;        // unknown option, unknown or ambiguous disk, bad value
constexpr int exit_io_failed = 3;    // a read or a write failed
constexpr int exit_in_use = 4;       // another varnel holds the catalogue or the BBS
constexpr int exit_pending = 5;      // an operation cut short is not put back: every write is refused

// A lock as a command takes it, held while `hold` lives.
struct LockOutcome {
  enum class State { taken, in_use, failed };
  State state = State::taken;
  long holder = 0;          // in_use: the holder's process id, 0 if unknown
  std::string message;      // failed: what went wrong, unfiltered; in_use: who holds it (if set)
  int dir_fd = -1;          // taken: the start directory, held open
  std::shared_ptr<void> hold;
};
// Takes the lock of the catalogue in a start directory (or of the BBS in a
// system directory), waiting up to `wait_seconds` for another holder to
// let go.
using TakeLock = std::function<LockOutcome(const std::string& dir, unsigned wait_seconds)>;

struct CommandContext {
  std::string start_dir;   // where DISKS.DAT is
  std::string system_dir;  // $RA
  int out_fd = 1, err_fd = 2;
  // Whether the locale shows glyphs. Asked only for a text beyond printable
  // ASCII, which reads the same in every locale: loading the locale costs a
  // command a few files.
  std::function<bool()> utf8 = [] { return false; };
  TakeLock take_lock;      // empty: no lock is taken
  TakeLock take_bbs_lock;  // held for a mount or a dismount; empty: none
};

// The exit status a failure gives (every command's).
int status_of_failure(const bbs::Failure& failure);

// Runs the command in `args` (argv without the program name, at least one
// element). Returns the exit status.
int run_disk_command(const std::vector<std::string>& args, const CommandContext& ctx);

}  // namespace shell
