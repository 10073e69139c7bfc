// SPDX-License-Identifier: MIT
// list_groups on arbitrary FGROUPS.RA and FILES.RA bytes, checked against
// the listing worked out here the plain way, one group after another over
// the whole area file. Input: a flags byte (bit 0: ASCII names rather than
// UTF-8; the other bits are not used), the length of the FGROUPS.RA part
// (2 bytes), that part, and FILES.RA as the rest.
// Invariants: status 0, nothing on standard error, and standard output
// byte for byte the expected listing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "bbs/area_record.h"
#include "cp437/cp437.h"
#include "bbs/group_record.h"
#include "fuzz/fuzz_support.h"
#include "list/list_groups.h"

namespace {

std::string name_column(std::string_view name, bool ascii) {
  std::size_t n = name.size();
  for (std::size_t i = 0; i < n; ++i)
    if (name[i] == 0) n = i;
  const std::string_view raw = name.substr(0, n);
  std::string text = ascii ? cp437::to_ascii(raw) : cp437::to_utf8(raw);
  text.append(n < 40 ? 40 - n : 0, ' ');
  return text;
}

std::string expected_listing(std::span<const std::uint8_t> groups, std::span<const std::uint8_t> areas, bool ascii) {
  std::string out;
  char buf[64];
  const std::size_t group_count = std::min<std::size_t>(groups.size() / bbs::GroupRecord::size, 65535);
  for (std::size_t gi = 0; gi < group_count; ++gi) {
    const bbs::GroupRecord g(groups.subspan(gi * bbs::GroupRecord::size, bbs::GroupRecord::size));
    const auto n = static_cast<std::uint16_t>(gi + 1);
    if (g.name_length() == 0) continue;
    std::snprintf(buf, sizeof buf, "%5u)  ", static_cast<unsigned>(n));
    out += buf;
    out += name_column(g.name_text(), ascii);
    std::snprintf(buf, sizeof buf, "    %u\n", static_cast<unsigned>(g.security()));
    out += buf;
    std::uint16_t k = 0;
    for (std::size_t ai = 0; ai < areas.size() / bbs::AreaRecord::size; ++ai) {
      const bbs::AreaRecord a(areas.subspan(ai * bbs::AreaRecord::size, bbs::AreaRecord::size));
      ++k;
      if (a.path_length() == 0 || !bbs::area_belongs_to(a, n)) continue;
      std::snprintf(buf, sizeof buf, "   %5u)  ", static_cast<unsigned>(k));
      out += buf;
      // As far as its length byte, on past its field, to the column's 40.
      out += name_column(a.name_read_on(40), ascii);
      std::snprintf(buf, sizeof buf, "    %5u %5u %5u %5u\n", static_cast<unsigned>(a.group()),
                    static_cast<unsigned>(a.alt_group(0)), static_cast<unsigned>(a.alt_group(1)),
                    static_cast<unsigned>(a.alt_group(2)));
      out += buf;
    }
  }
  return out;
}

std::string drain(int fd) {
  std::string s;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t r;
  while ((r = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(r));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const bool ascii = flags & 1;
  const std::span<const std::uint8_t> groups = in.take(in.u16());
  const std::span<const std::uint8_t> areas = in.rest();

  const std::string dir = fuzz::scratch_dir() + "/bbs";
  std::filesystem::create_directories(dir);
  fuzz::write_file(dir + "/FGROUPS.RA", groups);
  fuzz::write_file(dir + "/FILES.RA", areas);

  static const int out_fd = ::memfd_create("listing", 0);
  static const int err_fd = ::memfd_create("errors", 0);
  FUZZ_CHECK(out_fd >= 0 && err_fd >= 0);
  FUZZ_CHECK(::ftruncate(out_fd, 0) == 0 && ::ftruncate(err_fd, 0) == 0);
  ::lseek(out_fd, 0, SEEK_SET);
  ::lseek(err_fd, 0, SEEK_SET);
  varlist::ListingIo io;
  io.out_fd = out_fd;
  io.err_fd = err_fd;
  const int status =
      varlist::list_groups(dir, ascii ? varlist::NameCharset::ascii : varlist::NameCharset::utf8, io);
  FUZZ_CHECK(status == varlist::listed);
  FUZZ_CHECK(drain(err_fd).empty());
  FUZZ_CHECK(drain(out_fd) == expected_listing(groups, areas, ascii));
  return 0;
}
