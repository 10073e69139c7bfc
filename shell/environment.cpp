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
  env.system_dir = bbs::system_dir();
  const char* comspec = std::getenv("COMSPEC");
  const char* shell = std::getenv("SHELL");
  env.interpreters = interpreter_candidates(comspec ? comspec : "", shell ? shell : "");
  return env;
}

}  // namespace shell
