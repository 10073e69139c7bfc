// SPDX-License-Identifier: MIT
// list_groups in-process: failures in the middle of a file (through the
// fault seam), and the one-read listing against the per-group rescan.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cp437/cp437.h"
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

// Where two listings first differ, line by line ("" when they are the
// same): a whole listing in a failure message would be too long to read.
std::string first_difference(const std::string& got, const std::string& expected) {
  std::size_t at = 0, line = 1;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
    if (got[at] == '\n') ++line;
    ++at;
  }
  if (at == got.size() && at == expected.size()) return "";
  const auto line_at = [&](const std::string& s) {
    const std::size_t start = s.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
    return "\"" + s.substr(from, s.find('\n', from) - from) + "\"";
  };
  return "line " + std::to_string(line) + ": " + line_at(got) + " where " + line_at(expected) + " was expected (" +
         std::to_string(got.size()) + " bytes against " + std::to_string(expected.size()) + ")";
}

// The listing as the BBS's own tool makes it: FILES.RA read anew for every
// named group, one record at a time, printf formats.
std::string rescanned_listing(const std::string& dir) {
  std::string out;
  const std::string areas = bbs::area_file_path(dir);
  const bbs::Status groups = bbs::read_groups(bbs::group_file_path(dir), [&](std::uint16_t n, const GroupRecord& g) {
    if (g.name_length() == 0) return;
    char line[160];
    std::string name = g.name().substr(0, g.name().find('\0'));
    std::snprintf(line, sizeof line, "%5u)  %-40s    %u\n", unsigned{n}, cp437::to_ascii(name).c_str(),
                  unsigned{g.security()});
    out += line;
    const bbs::Status read = bbs::read_areas(areas, [&](std::uint32_t k, const AreaRecord& a) {
      if (a.path_length() == 0 || !bbs::area_belongs_to(a, n)) return;
      // As far as its length byte says, to the column's 40.
      const std::string read_on(a.name_read_on(40));
      std::string an = read_on.substr(0, read_on.find('\0'));
      std::snprintf(line, sizeof line, "   %5u)  %-40s    %5u %5u %5u %5u\n", unsigned(k & 0xFFFF),
                    cp437::to_ascii(an).c_str(), unsigned{a.group()}, unsigned{a.alt_group(0)},
                    unsigned{a.alt_group(1)}, unsigned{a.alt_group(2)});
      out += line;
    });
    EXPECT_FALSE(read.failed()) << read->message();
  });
  EXPECT_FALSE(groups.failed()) << groups->message();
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
  // FILES.RA of many pieces (they are of 390 records).
  std::vector<AreaRecord> areas;
  for (int i = 0; i < 14000; ++i) {
    testing_support::AreaShape s;
    s.name = std::string(pick(30), 'x');
    for (auto& c : s.name) c = static_cast<char>(pick(255));
    s.group = pick(65);
    for (auto& a : s.alt) a = pick(3) == 0 ? pick(65) : 0;
    s.path = pick(9) == 0 ? "" : "D:\\X";
    s.seed = static_cast<std::uint8_t>(i);
    areas.push_back(testing_support::make_area(s));
    // Some length bytes past the field: the name runs on into the bytes
    // after it.
    if (pick(7) == 0) areas.back().set_name_length(static_cast<std::uint8_t>(31 + pick(224)));
  }
  write_bytes(dir.file("FGROUPS.RA"), concat(groups));
  write_bytes(dir.file("FILES.RA"), concat(areas));
  const std::string expected = rescanned_listing(dir.path());
  ASSERT_GT(expected.size(), 10000u);
  Captured c = list_in(dir.path());
  EXPECT_EQ(first_difference(c.out, expected), "");
  EXPECT_EQ(c.status, listed);
}

// Every width of number in every column, and area numbers past 65535,
// which the BBS's tools count in 16 bits.
TEST(ListGroups, NumbersOfEveryWidthAndAreaNumbersPast65535) {
  TempDir dir;
  write_bytes(dir.file("FGROUPS.RA"), concat<GroupRecord>({testing_support::make_group("All", 65535)}));
  const std::uint16_t widths[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 59999, 65535};
  std::vector<AreaRecord> areas;
  for (std::uint32_t i = 0; i < 70000; ++i) {
    testing_support::AreaShape s;
    s.name = std::string(i % 31, static_cast<char>(i % 3 == 0 ? 0xB0 : 'n'));
    s.group = 1;
    for (std::size_t j = 0; j < 3; ++j) s.alt[j] = widths[(i + 5 * j) % std::size(widths)];
    s.seed = static_cast<std::uint8_t>(i);
    areas.push_back(testing_support::make_area(s));
  }
  write_bytes(dir.file("FILES.RA"), concat(areas));
  const std::string expected = rescanned_listing(dir.path());
  ASSERT_NE(expected.find("       0)  "), std::string::npos);  // area 65536
  Captured c = list_in(dir.path());
  EXPECT_EQ(first_difference(c.out, expected), "");
  EXPECT_EQ(c.status, listed);
}

// A BBS file as a named pipe, fed by a thread once a reader has opened it
// (and `first`, given the writing end, has written what it returns).
class PipedFile {
 public:
  PipedFile(const std::string& path, std::vector<std::uint8_t> bytes,
            std::function<std::size_t(int fd)> first = {})
      : path_(path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    std::signal(SIGPIPE, SIG_IGN);  // a reader that gave up is no failure here
    writer_ = std::thread([path, bytes, first] {
      int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      std::size_t at = first ? first(fd) : 0;
      while (at < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 100));
        if (w <= 0) break;
        at += static_cast<std::size_t>(w);
      }
      ::close(fd);
    });
  }
  ~PipedFile() {
    // Opening the reading end frees a writer still waiting for a reader.
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (fd >= 0) ::close(fd);
  }

 private:
  std::string path_;
  std::thread writer_;
};

struct SmallBbs {
  TempDir dir;
  std::vector<std::uint8_t> areas;
  const std::string group_line = "    1)  One" + std::string(37, ' ') + "    10\n";
  const std::string area_line = "       1)  Area" + std::string(36, ' ') + "        1     0     0     0\n";
  SmallBbs() {
    write_bytes(dir.file("FGROUPS.RA"), concat<GroupRecord>({testing_support::make_group("One", 10)}));
    testing_support::AreaShape s;
    s.name = "Area";
    s.group = 1;
    areas = concat<AreaRecord>({testing_support::make_area(s)});
    areas.resize(areas.size() + 100, 7);  // and a piece of a record
  }
};

// Only regular files are listed: a pipe would hang the listing or feed it
// forever, as /dev/zero does.
TEST(ListGroups, AFileThatIsNotARegularFileIsNotOpened) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, std::optional<PipedFile>& pipe)> make;
  };
  const Case cases[] = {
      {"a named pipe with a writer", [](const std::string& p, std::optional<PipedFile>& pipe) {
         pipe.emplace(p, std::vector<std::uint8_t>(4096, 1));
       }},
      {"a symlink to /dev/zero", [](const std::string& p, auto&) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
      {"/dev/null", [](const std::string& p, auto&) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); }},
      {"a directory", [](const std::string& p, auto&) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }},
  };
  for (const char* file : {"FGROUPS.RA", "FILES.RA"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(file) + " as " + k.what);
      SmallBbs bbs;
      write_bytes(bbs.dir.file("FILES.RA"), bbs.areas);
      const std::string path = bbs.dir.file(file);
      ::unlink(path.c_str());
      std::optional<PipedFile> pipe;
      k.make(path, pipe);
      Captured c = list_in(bbs.dir.path());
      EXPECT_EQ(c.out, "\n\nUnable to open " + path + "!\n");
      EXPECT_EQ(c.err, "");
      EXPECT_EQ(c.status, open_failed);
    }
  }
}

// FILES.RA cut shorter by another program while it is listed. While it is
// being read, the listing stops before its first line: what was read may
// be of a file that is no more. Once it has been read, the listing goes on
// from what was read, whole.
TEST(ListGroups, AnAreaFileCutWhileListedEndsTheListingAtALineOrNotAtAll) {
  TempDir dir;
  std::vector<GroupRecord> groups;
  for (int g = 1; g <= 8; ++g) groups.push_back(testing_support::make_group("G" + std::to_string(g), 10));
  write_bytes(dir.file("FGROUPS.RA"), concat(groups));
  // Many pieces of FILES.RA, and a listing far longer than a pipe holds.
  std::vector<AreaRecord> areas;
  for (std::uint32_t i = 0; i < 14000; ++i) {
    testing_support::AreaShape s;
    s.name = "Area " + std::to_string(i);
    s.group = static_cast<std::uint16_t>(1 + i % 8);
    areas.push_back(testing_support::make_area(s));
  }
  const std::vector<std::uint8_t> bytes = concat(areas);
  const std::string path = dir.file("FILES.RA");
  write_bytes(path, bytes);
  const std::string whole = list_in(dir.path()).out;
  ASSERT_GT(whole.size(), 14000u * 60);

  struct Case {
    const char* what;
    bool while_read;  // else once the first lines have come
    bool listed;
  };
  for (const Case& k : {Case{"while it is read", true, false}, Case{"while its lines are written", false, true}}) {
    SCOPED_TRACE(k.what);
    write_bytes(path, bytes);
    int reads = 0;
    // FILES.RA is read first: read 1 is its first piece.
    if (k.while_read)
      bbs::set_operation_hook([&](bbs::FileOp op) {
        if (op == bbs::FileOp::read && ++reads == 1) {
          EXPECT_EQ(::truncate(path.c_str(), 0), 0);
        }
      });
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    std::thread reader([&] {
      char piece[4096];
      for (ssize_t n; (n = ::read(fds[0], piece, sizeof piece)) > 0;) {
        if (got.empty() && !k.while_read) {
          EXPECT_EQ(::truncate(path.c_str(), 0), 0);
        }
        got.append(piece, static_cast<std::size_t>(n));
      }
    });
    TempDir io;
    const int err = ::open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ListingIo lio;
    lio.out_fd = fds[1];
    lio.err_fd = err;
    const int status = list_groups(dir.path(), NameCharset::ascii, lio);
    bbs::set_operation_hook({});
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    ::close(err);
    const auto e = testing_support::read_bytes(io.file("err"));
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(testing_support::read_bytes(path).size(), 0u) << "not cut";
    if (k.listed) {
      EXPECT_EQ(status, listed);
      EXPECT_EQ(first_difference(got, whole), "");
      EXPECT_EQ(std::string(e.begin(), e.end()), "");
    } else {
      EXPECT_EQ(status, read_failed);
      EXPECT_EQ(got, "");
      EXPECT_EQ(std::string(e.begin(), e.end()), "varlist: " + path + " shrank while it was being read\n");
    }
  }
}

TEST(ListGroups, FailuresInsideTheFilesAreReportedOnStandardError) {
  struct FaultCase {
    bbs::FileOp op;
    long at;
    const char* file;   // the file that fails
    int status;
    const char* lines;  // "g": the group line, "ga": and the area line
  };
  const FaultCase cases[] = {
      {bbs::FileOp::read, 1, "FILES.RA", read_failed, "g"},
      {bbs::FileOp::read, 2, "FGROUPS.RA", read_failed, ""},
      {bbs::FileOp::close, 1, "FGROUPS.RA", close_failed, "ga"},
      {bbs::FileOp::close, 2, "FILES.RA", close_failed, "ga"},
      {bbs::FileOp::open, 2, "FILES.RA", open_failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " fails at operation " + std::to_string(c.at));
    SmallBbs bbs;
    write_bytes(bbs.dir.file("FILES.RA"), bbs.areas);
    bbs::FaultPlan plan;
    plan.only = c.op;
    plan.fail_at = c.at;
    bbs::arm_faults(plan);
    Captured got = list_in(bbs.dir.path());
    bbs::disarm_faults();
    const std::string path = bbs.dir.file(c.file);
    std::string out = std::string(c.lines).find('g') != std::string::npos ? bbs.group_line : "";
    if (std::string(c.lines).find('a') != std::string::npos) out += bbs.area_line;
    std::string err;
    if (c.op == bbs::FileOp::open)
      out = "\n\nUnable to open " + path + "!\n";
    else
      err = std::string("varlist: error ") + (c.op == bbs::FileOp::read ? "reading " : "closing ") + path +
            ": Input/output error\n";
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, out);
    EXPECT_EQ(got.err, err);
  }
}

// Standard error gets the paths through the same filter as standard output.
TEST(ListGroups, PathsOnStandardErrorCarryNoControlByte) {
  TempDir base;
  const std::string dir = base.file("a\x1b[2J\nb");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  write_bytes(dir + "/FGROUPS.RA", concat<GroupRecord>({testing_support::make_group("One", 10)}));
  write_bytes(dir + "/FILES.RA", {});
  bbs::FaultPlan plan;
  plan.only = bbs::FileOp::read;
  plan.fail_at = 2;  // FGROUPS.RA's, after FILES.RA's
  bbs::arm_faults(plan);
  Captured got = list_in(dir);
  bbs::disarm_faults();
  EXPECT_EQ(got.status, read_failed);
  EXPECT_EQ(got.err, "varlist: error reading " + base.path() + "/a?[2J?b/FGROUPS.RA: Input/output error\n");
}

}  // namespace
}  // namespace varlist
