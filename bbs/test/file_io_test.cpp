// SPDX-License-Identifier: MIT
// The operations of the file seam beyond reading and writing: each does its
// work, and each is one the fault plan can make fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "bbs/file_io.h"
#include "testing/temp_dir.h"

namespace bbs {
namespace {

using testing_support::TempDir;
using testing_support::write_bytes;

struct Seam {
  TempDir dir;
  int fd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  Seam() {
    write_bytes(dir.file("DATA"), {1, 2, 3});
    EXPECT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    EXPECT_EQ(::symlink("sub/../DATA", dir.file("LINK").c_str()), 0);
  }
  ~Seam() { ::close(fd); }
};

TEST(FileSeam, ListsReadsLinksNamesDirectoriesAndSetsModeAndOwner) {
  Seam s;
  std::vector<std::string> names;
  ASSERT_EQ(list_dir(s.fd, ".", &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DATA", "LINK", "sub"}));
  ASSERT_EQ(list_dir(s.fd, "sub", &names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(list_dir(s.fd, "DATA", &names), ENOTDIR);

  std::string target;
  ASSERT_EQ(read_link_at(s.fd, "LINK", &target), 0);
  EXPECT_EQ(target, "sub/../DATA");
  EXPECT_EQ(read_link_at(s.fd, "DATA", &target), EINVAL);
  const std::string long_target(3000, 'x');
  ASSERT_EQ(::symlink(long_target.c_str(), s.dir.file("LONG").c_str()), 0);
  ASSERT_EQ(read_link_at(s.fd, "LONG", &target), 0);
  EXPECT_EQ(target, long_target);

  std::string path;
  ASSERT_EQ(path_of_dir(s.fd, &path), 0);
  EXPECT_EQ(path, s.dir.path());

  File f;
  ASSERT_EQ(f.open(s.dir.file("DATA"), File::Mode::read_write), 0);
  ASSERT_EQ(f.set_mode(0604), 0);
  struct stat st {};
  ASSERT_EQ(::stat(s.dir.file("DATA").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (::geteuid() == 0) {
    ASSERT_EQ(f.set_owner(4321, 4322), 0);
    ASSERT_EQ(::stat(s.dir.file("DATA").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

TEST(FileSeam, EachOperationFailsWhenThePlanSaysSo) {
  struct Case {
    const char* what;
    FileOp op;
    std::function<Errno(Seam&)> run;
  };
  const std::vector<Case> cases = {
      {"list_dir", FileOp::list_dir,
       [](Seam& s) {
         std::vector<std::string> names;
         return list_dir(s.fd, ".", &names);
       }},
      {"read_link_at", FileOp::read_link,
       [](Seam& s) {
         std::string t;
         return read_link_at(s.fd, "LINK", &t);
       }},
      {"path_of_dir", FileOp::read_link,
       [](Seam& s) {
         std::string t;
         return path_of_dir(s.fd, &t);
       }},
      {"set_mode", FileOp::set_mode,
       [](Seam& s) {
         File f;
         if (Errno e = f.open(s.dir.file("DATA"), File::Mode::read_write)) return e + 1000;
         return f.set_mode(0600);
       }},
      {"set_owner", FileOp::set_owner,
       [](Seam& s) {
         File f;
         if (Errno e = f.open(s.dir.file("DATA"), File::Mode::read_write)) return e + 1000;
         return f.set_owner(::geteuid(), ::getegid());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seam s;
    arm_faults({1, c.op, EIO});
    const Errno e = c.run(s);
    const long seen = counted_operations();
    disarm_faults();
    EXPECT_EQ(e, EIO);
    EXPECT_EQ(seen, 1);
  }
}

}  // namespace
}  // namespace bbs
