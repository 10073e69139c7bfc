// SPDX-License-Identifier: MIT
// The commands for scripts (`varnel disks`, `mount`, `dismount`) with
// arbitrary arguments on a BBS whose group names come from the input.
// Input: a byte of settings (bit 0: a UTF-8 locale; bit 1: DISKS.DAT from
// the input), the name of each of three groups (a length byte and the
// bytes), DISKS.DAT's bytes when bit 1 is set (a 2-byte length and the
// bytes), then the arguments separated by zero bytes.
// Invariants: the status is one of the documented ones; a usage error, a
// dry run and the listing change no file; no byte below 0x20 but the
// newline (and the listing's and dry run's tab) and no DEL reaches stdout
// or stderr, and nothing above 0x7F outside a UTF-8 locale.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "catalogue/disk_record.h"
#include "fuzz/fuzz_support.h"
#include "shell/commands/disk_commands.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bbs::GroupRecord group_named(std::span<const std::uint8_t> name) {
  bbs::GroupRecord g;
  g.set_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  return g;
}

std::string drain(std::FILE* f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

bool shows_safely(const std::string& s, bool utf8, bool tabs) {
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\n' || (tabs && u == '\t')) continue;
    if (u < 0x20 || u == 0x7F) return false;
    if (!utf8 && u > 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t settings = in.byte();
  const bool utf8 = settings & 1;

  const std::string& dir = fuzz::scratch_dir();
  fuzz::empty_dir(dir);
  Bytes groups, areas, disks;
  for (int n = 1; n <= 3; ++n) {
    const bbs::GroupRecord g = group_named(in.take(in.byte() % 41));
    groups.insert(groups.end(), g.bytes().begin(), g.bytes().end());
    bbs::AreaRecord a;
    a.set_group(static_cast<std::uint16_t>(n));
    areas.insert(areas.end(), a.bytes().begin(), a.bytes().end());
    catalogue::DiskRecord d;
    d.set_group_number(static_cast<std::uint16_t>(n));
    d.set_drive_byte('C');
    disks.insert(disks.end(), d.bytes().begin(), d.bytes().end());
  }
  if (settings & 2) {
    const auto part = in.take(in.u16() % 1024);
    disks.assign(part.begin(), part.end());
  }
  fuzz::write_file(dir + "/FGROUPS.RA", groups);
  fuzz::write_file(dir + "/FILES.RA", areas);
  fuzz::write_file(dir + "/DISKS.DAT", disks);

  std::vector<std::string> args(1);
  for (const std::uint8_t b : in.rest()) {
    if (b == 0) args.emplace_back();
    else args.back().push_back(static_cast<char>(b));
  }
  // A wait would only make the run slow: there is no lock here.
  bool dry_run = false, waits = false;
  for (const std::string& a : args) {
    dry_run = dry_run || a == "--dry-run";
    waits = waits || a.rfind("--wait", 0) == 0;
  }
  if (waits) return 0;

  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  shell::CommandContext ctx;
  ctx.start_dir = dir;
  ctx.system_dir = dir;
  ctx.out_fd = fileno(out);
  ctx.err_fd = fileno(err);
  ctx.utf8 = [utf8] { return utf8; };
  const int status = shell::run_disk_command(args, ctx);
  const std::string o = drain(out), e = drain(err);

  FUZZ_CHECK(status >= shell::exit_done && status <= shell::exit_io_failed);
  FUZZ_CHECK(shows_safely(o, utf8, true));
  FUZZ_CHECK(shows_safely(e, utf8, false));
  const bool unchanged = fuzz::read_file(dir + "/FGROUPS.RA") == groups && fuzz::read_file(dir + "/FILES.RA") == areas &&
                         fuzz::read_file(dir + "/DISKS.DAT") == disks;
  if (status == shell::exit_usage || dry_run || args[0] == "disks") FUZZ_CHECK(unchanged);
  if (status == shell::exit_done && !dry_run && (args[0] == "mount" || args[0] == "dismount")) FUZZ_CHECK(!o.empty());
  return 0;
}
