// list_groups in-process: failures in the middle of a file (through the
// fault seam), and the one-read listing against the per-group rescan.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "bbs/cp437.h"
#include "bbs/file_io.h"
#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "list/list_groups.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"

namespace varlist {
namespace {

using bbs::AreaRecord;
using bbs::GroupRecord;
using testing_support::concat;
using testing_support::TempDir;
using testing_support::write_bytes;

struct Captured {
  int status;
  std::string out, err;
};

Captured list_in(const std::string& dir) {
  TempDir io;
  int out = ::open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = ::open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ListingIo lio;
  lio.out_fd = out;
  lio.err_fd = err;
  int status = list_groups(dir, NameCharset::ascii, lio);
  ::close(out);
  ::close(err);
  auto o = testing_support::read_bytes(io.file("out"));
  auto e = testing_support::read_bytes(io.file("err"));
  return {status, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

// The listing as the BBS's own tool makes it: FILES.RA read anew for every
// named group, one record at a time, printf formats.
std::string rescanned_listing(const std::string& dir) {
  std::string out;
  const std::string areas = bbs::area_file_path(dir);
  bbs::read_groups(bbs::group_file_path(dir), [&](std::uint16_t n, const GroupRecord& g) {
    if (g.name_length() == 0) return;
    char line[160];
    std::string name = g.name().substr(0, g.name().find('\0'));
    std::snprintf(line, sizeof line, "%5u)  %-40s    %u\n", unsigned{n}, bbs::cp437_to_ascii(name).c_str(),
                  unsigned{g.security()});
    out += line;
    bbs::read_areas(areas, [&](std::uint32_t k, const AreaRecord& a) {
      if (a.path_length() == 0 || !bbs::area_belongs_to(a, n)) return;
      std::string an = a.name().substr(0, a.name().find('\0'));
      std::snprintf(line, sizeof line, "   %5u)  %-40s    %5u %5u %5u %5u\n", unsigned(k & 0xFFFF),
                    bbs::cp437_to_ascii(an).c_str(), unsigned{a.group()}, unsigned{a.alt_group(0)},
                    unsigned{a.alt_group(1)}, unsigned{a.alt_group(2)});
      out += line;
    });
  });
  return out;
}

TEST(ListGroups, OneReadGivesTheSameListingAsARescanPerGroup) {
  std::mt19937 rng(4711);
  auto pick = [&](unsigned hi) { return static_cast<std::uint16_t>(rng() % (hi + 1)); };
  TempDir dir;
  std::vector<GroupRecord> groups;
  for (int i = 0; i < 60; ++i) {
    if (pick(5) == 0) {
      groups.push_back(testing_support::empty_group());
    } else {
      std::string name(pick(45), 'a');
      for (auto& c : name) c = static_cast<char>(pick(255));
      GroupRecord g = testing_support::make_group("", pick(65535));
      g.set_name_length(static_cast<std::uint8_t>(name.size()));
      for (std::size_t j = 0; j < name.size() && j < 40; ++j) g.set_name_char(j + 1, static_cast<std::uint8_t>(name[j]));
      groups.push_back(g);
    }
  }
  std::vector<AreaRecord> areas;
  for (int i = 0; i < 1500; ++i) {
    testing_support::AreaSpec s;
    s.name = std::string(pick(30), 'x');
    for (auto& c : s.name) c = static_cast<char>(pick(255));
    s.group = pick(65);
    for (auto& a : s.alt) a = pick(3) == 0 ? pick(65) : 0;
    s.path = pick(9) == 0 ? "" : "D:\\X";
    s.seed = static_cast<std::uint8_t>(i);
    areas.push_back(testing_support::make_area(s));
  }
  write_bytes(dir.file("FGROUPS.RA"), concat(groups));
  write_bytes(dir.file("FILES.RA"), concat(areas));
  Captured c = list_in(dir.path());
  const std::string expected = rescanned_listing(dir.path());
  ASSERT_GT(expected.size(), 10000u);
  EXPECT_EQ(c.out, expected);
  EXPECT_EQ(c.status, listed);
}

TEST(ListGroups, FailuresInsideTheFilesAreReportedOnStandardError) {
  TempDir dir;
  write_bytes(dir.file("FGROUPS.RA"), concat<GroupRecord>({testing_support::make_group("One", 10)}));
  testing_support::AreaSpec s;
  s.name = "Area";
  s.group = 1;
  write_bytes(dir.file("FILES.RA"), concat<AreaRecord>({testing_support::make_area(s)}));
  const std::string group_line = "    1)  One" + std::string(37, ' ') + "    10\n";
  const std::string area_line = "       1)  Area" + std::string(36, ' ') + "        1     0     0     0\n";
  struct FaultCase {
    const char* what;
    bbs::FileOp op;
    long at;
    int status;
    std::string out, err;
  };
  const FaultCase cases[] = {
      {"reading FILES.RA (read first)", bbs::FileOp::read, 1, read_failed, group_line,
       "varlist: error reading " + dir.file("FILES.RA") + ": Input/output error\n"},
      {"reading FGROUPS.RA", bbs::FileOp::read, 2, read_failed, "",
       "varlist: error reading " + dir.file("FGROUPS.RA") + ": Input/output error\n"},
      {"closing FILES.RA", bbs::FileOp::close, 2, close_failed, group_line + area_line,
       "varlist: error closing " + dir.file("FILES.RA") + ": Input/output error\n"},
      {"opening FILES.RA", bbs::FileOp::open, 2, open_failed,
       "\n\nUnable to open " + dir.file("FILES.RA") + "!\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bbs::FaultPlan plan;
    plan.only = c.op;
    plan.fail_at = c.at;
    bbs::arm_faults(plan);
    Captured got = list_in(dir.path());
    bbs::disarm_faults();
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

}  // namespace
}  // namespace varlist
