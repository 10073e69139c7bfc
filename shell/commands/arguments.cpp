// SPDX-License-Identifier: MIT
#include "shell/commands/arguments.h"

#include "cp437/cp437.h"
#include "shell/commands/record_changes.h"

namespace shell {

// An argument in code page 437, as the names in the BBS files are; nullopt
// when a character has no place there. In a UTF-8 locale the glyphs are
// taken back to their bytes.
std::optional<std::string> to_cp437(std::string_view arg, bool utf8) {
  if (!utf8) return std::string(arg);
  return cp437::from_utf8(arg);
}

// An argument quoted in a message: what the terminal can show of it.
std::string shown_arg(std::string_view arg, bool utf8) {
  if (const auto cp = to_cp437(arg, utf8)) return "'" + shown_text(*cp, utf8) + "'";
  // Without a code page 437 form, each byte outside printable ASCII becomes one '?', so a two-byte
  // character shows as two.
  std::string out = "'";
  for (char c : arg) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return out + "'";
}


std::optional<unsigned> parse_unsigned(const std::string& s, unsigned max) {
  // Ten digits at most, leading zeros included, so the sum cannot overflow before it is compared
  // with `max`.
  if (s.empty() || s.size() > 10) return std::nullopt;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return std::nullopt;
  return static_cast<unsigned>(v);
}

std::variant<Invocation, UsageError> parse(const std::vector<std::string>& args, bool utf8) {
  Invocation r;
  const std::string& verb = args.at(0);
  // Each stands alone: anything beside it is a usage error.
  if (verb == "--help" || verb == "-h" || verb == "--version") {
    if (args.size() > 1) return UsageError{verb + " takes no arguments"};
    r.verb = verb == "--version" ? Verb::version : Verb::help;
    return r;
  }
  if (verb == "disks") r.verb = Verb::disks;
  else if (verb == "mount") r.verb = Verb::mount;
  else if (verb == "dismount") r.verb = Verb::dismount;
  else if (verb == "undo") r.verb = Verb::undo;
  else if (verb == "recover") r.verb = Verb::recover;
  else if (verb == "follow") r.verb = Verb::follow;
  else if (!verb.empty() && verb[0] == '-') return UsageError{"unknown option " + shown_arg(verb, utf8)};
  else return UsageError{"unknown command " + shown_arg(verb, utf8)};

  const bool takes_disk = r.verb == Verb::mount || r.verb == Verb::dismount;
  const bool takes_options = r.verb != Verb::disks;
  bool have_disk = false, options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    if (!options_end && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        options_end = true;
        continue;
      }
      std::optional<std::string> value;
      if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
        value = a.substr(eq + 1);
        a.resize(eq);
      }
      if (a == "--help" || a == "-h" || a == "--version")
        return UsageError{a + " goes alone: varnel " + a};
      const bool follows = r.verb == Verb::follow;
      const bool known = takes_options && (a == "--dry-run" || (a == "--wait" && !follows) ||
                                        (r.verb == Verb::mount && (a == "--drive" || a == "--device")) ||
                                        (r.verb == Verb::recover && a == "--discard") ||
                                        (follows && (a == "--once" || a == "--check")));
      if (!known) return UsageError{"unknown option " + shown_arg(a, utf8) + " for " + verb};
      if (a == "--once" || a == "--check" || a == "--discard") {
        if (value) return UsageError{a + " takes no value"};
        (a == "--once" ? r.once : a == "--check" ? r.check : r.discard) = true;
        continue;
      }
      if (a == "--dry-run") {
        if (value) return UsageError{"--dry-run takes no value"};
        r.dry_run = true;
        continue;
      }
      if (!value) {
        if (i + 1 >= args.size()) return UsageError{a + " needs a value"};
        value = args[++i];
      }
      if (a == "--drive") {
        if (!(r.drive = catalogue::Drive::parse(*value)))
          return UsageError{"--drive takes one letter or a blank, not " + shown_arg(*value, utf8)};
      } else if (a == "--device") {
        const auto v = parse_unsigned(*value, 255);
        if (!v) return UsageError{"--device takes a number from 0 to 255, not " + shown_arg(*value, utf8)};
        r.device = static_cast<std::uint8_t>(*v);
      } else {
        const auto v = parse_unsigned(*value, 86400);
        if (!v) return UsageError{"--wait takes a number of seconds up to 86400, not " + shown_arg(*value, utf8)};
        r.wait_seconds = *v;
      }
      continue;
    }
    if (!takes_disk || have_disk) return UsageError{"unexpected argument " + shown_arg(a, utf8)};
    r.disk = a;
    have_disk = true;
  }
  if (takes_disk && !have_disk) return UsageError{verb + " needs a disk: a group number or a group's name"};
  if (r.check && r.dry_run) return UsageError{"--check and --dry-run go apart: --check already changes nothing"};
  return r;
}

}  // namespace shell
