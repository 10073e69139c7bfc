// SPDX-License-Identifier: MIT
// The command line of the commands for scripts, read into what to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue/drive.h"

namespace shell {

enum class Verb { disks, mount, dismount, undo, recover, follow, help, version };

struct Invocation {
  Verb verb = Verb::help;
  std::string disk;
  std::optional<catalogue::Drive> drive;
  std::optional<std::uint8_t> device;
  bool dry_run = false;
  bool discard = false;  // recover: keep the journal aside, apply nothing
  unsigned wait_seconds = 0;
  bool once = false, check = false;  // follow
};

struct UsageError {
  std::string message;
};

// A decimal number of at most `max`; nullopt for anything else.
std::optional<unsigned> parse_unsigned(const std::string& s, unsigned max);

// argv without the program name, at least one element.
std::variant<Invocation, UsageError> parse(const std::vector<std::string>& args, bool utf8);

// An argument in code page 437, as the names in the BBS files are; nullopt
// when a character has no place there. In a UTF-8 locale the glyphs are
// taken back to their bytes.
std::optional<std::string> to_cp437(std::string_view arg, bool utf8);
// An argument quoted in a message: what the terminal can show of it.
std::string shown_arg(std::string_view arg, bool utf8);

}  // namespace shell
