// SPDX-License-Identifier: MIT
#include "shell/environment.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "bbs/paths.h"
#include "shell/dos_shell.h"

namespace shell {

Environment process_environment() {
  Environment env;
  std::error_code ec;
  env.start_dir = std::filesystem::current_path(ec).string();
  // A start directory removed before start-up: what the kernel still says
  // of it, for messages (saves go through the descriptor held from now on).
  if (ec || env.start_dir.empty()) {
    const std::filesystem::path kept = std::filesystem::read_symlink("/proc/self/cwd", ec);
    env.start_dir = ec || kept.empty() ? std::filesystem::path(".") : kept;
  }
  env.system_dir = bbs::system_dir();
  const char* comspec = std::getenv("COMSPEC");
  const char* shell = std::getenv("SHELL");
  env.interpreters = interpreter_candidates(comspec ? comspec : "", shell ? shell : "");
  env.terminal = kit::process_terminal_settings();
  return env;
}

}  // namespace shell
