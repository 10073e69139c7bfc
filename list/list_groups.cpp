// SPDX-License-Identifier: MIT
#include "list/list_groups.h"

#include <cstring>
#include <langinfo.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

#include "bbs/area_record.h"
#include "bbs/file_io.h"
#include "bbs/group_record.h"
#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "bbs/record_reader.h"
#include "cp437/cp437.h"
#include "list/key_wait.h"
#include "list/line_format.h"
#include "list/listed_areas.h"
#include "list/output.h"

namespace varlist {
namespace {

// Both files are read through one buffer of this size, a piece at a time
// (a piece that stays in the processor's cache while it is taken apart).
constexpr std::size_t piece_size = 64 * 1024;

// Group n's line, then the lines of its areas.
void write_group(Output& out, const LineFormat& format, const ListedAreas& areas, std::uint16_t n,
                 bbs::GroupView group) {
  out.done(format.group_line(out.line(), n, group.name_text(), group.security()));
  areas.for_each_of_group(n, [&](const ListedAreas::Area& area) { out.done(format.area_line(out.line(), area)); });
}

void say_output_failed(const ListingIo& io, const Output& out) {
  say(io.err_fd, "varlist: cannot write to standard output: " + bbs::describe_errno(out.error()) + "\n");
}

int report_open_failure(const std::string& path, const ListingIo& io) {
  Output out(io.out_fd);
  out.write("\n\nUnable to open " + path + "!\n");
  if (io.failure_to_err) say(io.err_fd, "varlist: Unable to open " + path + "!\n");
  if (out.failed()) say_output_failed(io, out);
  if (io.wait_for_key) wait_for_one_key(io.key_fd);
  return open_failed;
}

}  // namespace

NameCharset locale_charset() {
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset && std::strcmp(codeset, "UTF-8") == 0 ? NameCharset::utf8 : NameCharset::ascii;
}

int list_groups(const std::string& system_dir, NameCharset charset, const ListingIo& io) {
  // Paths reach the terminal through the same filter as names: $RA may
  // hold any byte.
  const auto shown = [&](const std::string& path) { return cp437::path_for_terminal(path, charset == NameCharset::utf8); };
  const std::string groups_at = bbs::group_file_path(system_dir);
  const std::string group_path = shown(groups_at);
  bbs::File group_file;
  if (bbs::open_for_reading(group_file, groups_at) != 0) return report_open_failure(group_path, io);
  const std::string areas_at = bbs::area_file_path(system_dir);
  const std::string area_path = shown(areas_at);
  bbs::File area_file;
  if (bbs::open_for_reading(area_file, areas_at) != 0) return report_open_failure(area_path, io);

  // Its size now, to tell a file that shrinks under the listing from one
  // that ends early.
  struct stat area_stat;
  const bool area_sized = ::fstat(area_file.fd(), &area_stat) == 0 && S_ISREG(area_stat.st_mode);
  const std::uint64_t area_size = area_sized ? static_cast<std::uint64_t>(area_stat.st_size) : 0;

  // FILES.RA first, whole; then each group record as it is read gives its
  // line and its areas'. All the memory the listing takes is taken before
  // its first line, so that running out leaves nothing half listed.
  const LineFormat format(charset);
  Output out(io.out_fd);
  const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[piece_size]);
  ListedAreas areas;
  std::uint64_t area_bytes = 0;
  const bbs::Errno area_error =
      areas.read(area_file, {piece.get(), piece_size}, area_size / bbs::AreaView::size, &area_bytes);
  // A FILES.RA that was cut shorter while it was read is listed not at all:
  // what was read of it may belong to a file that no longer is. One that
  // could not be read to its end lists only the first named group, with
  // the areas read before the failure: any group may have more past it.
  const bool shrank = area_error == 0 && area_sized && area_bytes < area_size;
  bool listing = !shrank;
  std::uint64_t group_bytes = 0;
  // Group numbers are 16-bit: records past 65535 are never read.
  const bbs::Errno group_error = bbs::read_in_pieces<bbs::GroupView>(
      group_file, {piece.get(), piece_size}, bbs::max_group_records, &group_bytes,
      [&](std::size_t index, bbs::GroupView group) {
        if (!listing || group.is_empty() || out.failed()) return;
        write_group(out, format, areas, static_cast<std::uint16_t>(index + 1), group);
        if (area_error != 0) listing = false;
      });
  out.flush();

  const bbs::Errno group_close = group_file.close();
  const bbs::Errno area_close = area_file.close();
  if (out.failed()) {
    say_output_failed(io, out);
    return output_failed;
  }
  int status = listed;
  for (auto [error, path] : {std::pair{group_error, &group_path}, std::pair{area_error, &area_path}}) {
    if (error == 0) continue;
    say(io.err_fd, "varlist: error reading " + *path + ": " + bbs::describe_errno(error) + "\n");
    status = read_failed;
  }
  if (shrank) {
    say(io.err_fd, "varlist: " + area_path + " shrank while it was being read\n");
    status = read_failed;
  }
  if (status != listed) return status;
  for (auto [error, path] : {std::pair{group_close, &group_path}, std::pair{area_close, &area_path}}) {
    if (error == 0) continue;
    say(io.err_fd, "varlist: error closing " + *path + ": " + bbs::describe_errno(error) + "\n");
    status = close_failed;
  }
  return status;
}

}  // namespace varlist
