// SPDX-License-Identifier: MIT
// Replacing a file whole: the new contents or the old, and the file's
// names, mode and links as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "bbs/file_io.h"
#include "bbs/replace_file.h"
#include "testing/temp_dir.h"

namespace bbs {
namespace {

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
using Bytes = std::vector<std::uint8_t>;

// The directory open as the callers hold it.
struct OpenDir {
  // Must stay declared before fd, whose initialiser uses its path. The destructor body closes fd
  // before this member is destroyed.
  TempDir dir;
  // O_PATH gives a handle that serves to look up names in the directory, not to read it.
  int fd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ~OpenDir() { ::close(fd); }
  Status replace(const std::string& name, const Bytes& now) {
    // The name is looked up through fd; the full path is the one a failure must report.
    return replace_file(fd, name, now, dir.file(name));
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    // Directory iteration has no fixed order, so sorting lets the tests compare the whole list and
    // notice a leftover file.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(ReplaceFile, WritesNewShorterLongerAndEmptyContentsAndLeavesNoTemporaryFile) {
  OpenDir d;
  // All four go into one directory, so the first creates DATA and the others replace it: 3 bytes,
  // then 300, then 1, then none.
  for (const Bytes& now : {Bytes{1, 2, 3}, Bytes(300, 7), Bytes{9}, Bytes{}}) {
    SCOPED_TRACE(now.size());
    ASSERT_FALSE(d.replace("DATA", now).failed());
    EXPECT_EQ(read_bytes(d.dir.file("DATA")), now);
    EXPECT_EQ(d.entries(), std::vector<std::string>{"DATA"});
  }
}

TEST(ReplaceFile, KeepsTheModeTheLinkAndTheOtherHardLinks) {
  OpenDir d;
  write_bytes(d.dir.file("REAL"), {1, 1, 1, 1});
  ::chmod(d.dir.file("REAL").c_str(), 0600);
  ASSERT_EQ(::symlink("REAL", d.dir.file("LINK").c_str()), 0);
  ASSERT_FALSE(d.replace("LINK", {2, 2}).failed());
  struct stat st {};
  // lstat looks at the link itself, which a rename over LINK would have turned into a plain file.
  // The later stat checks the target's mode.
  ASSERT_EQ(::lstat(d.dir.file("LINK").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_bytes(d.dir.file("REAL")), (Bytes{2, 2}));
  ASSERT_EQ(::stat(d.dir.file("REAL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A second name of the same file sees the new bytes too.
  ASSERT_EQ(::link(d.dir.file("REAL").c_str(), d.dir.file("OTHER").c_str()), 0);
  ASSERT_FALSE(d.replace("REAL", {3, 3, 3}).failed());
  EXPECT_EQ(read_bytes(d.dir.file("OTHER")), (Bytes{3, 3, 3}));
}

TEST(ReplaceFile, FailuresNameTheFileAndLeaveTheOldContents) {
  struct Case {
    std::string what;
    FaultPlan plan;
    Failure::Kind kind;
  };
  // A failed sync counts as a write failure, and failing to create the temporary file as an open
  // failure; only the rename gives the replace kind.
  for (const Case& c : {Case{"the write", {1, FileOp::write, EIO}, Failure::Kind::write},
                        Case{"the sync", {1, FileOp::sync, EIO}, Failure::Kind::write},
                        Case{"the rename", {1, FileOp::rename, EXDEV}, Failure::Kind::replace},
                        Case{"the temporary file", {1, FileOp::open, ENOSPC}, Failure::Kind::open}}) {
    SCOPED_TRACE(c.what);
    OpenDir d;
    write_bytes(d.dir.file("DATA"), {5, 5, 5});
    // Faults are armed after the old contents are written and disarmed before the checks, since a
    // failed ASSERT returns at once and would leave them armed for later tests.
    arm_faults(c.plan);
    const Status s = d.replace("DATA", {6});
    disarm_faults();
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s->kind, c.kind);
    // The path reported is that of the file being replaced, not of the temporary one.
    EXPECT_EQ(s->path, d.dir.file("DATA"));
    EXPECT_EQ(s->error, c.plan.error);
    EXPECT_EQ(read_bytes(d.dir.file("DATA")), (Bytes{5, 5, 5}));
    EXPECT_EQ(d.entries(), std::vector<std::string>{"DATA"});
  }
  // A directory in the file's place is never written.
  OpenDir d;
  ASSERT_EQ(::mkdir(d.dir.file("DATA").c_str(), 0755), 0);
  const Status s = d.replace("DATA", {6});
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->kind, Failure::Kind::open);
  EXPECT_EQ(s->error, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(d.dir.file("DATA")));
  // Together with the listing below, this shows that no temporary file is left inside the
  // directory or beside it.
  EXPECT_TRUE(std::filesystem::is_empty(d.dir.file("DATA")));
  EXPECT_EQ(d.entries(), std::vector<std::string>{"DATA"});
}

// The steps of a replace beyond writing go through the file seam too: a
// failure there is the replace's, and leaves the old file and no other.
TEST(ReplaceFile, TheLinkTheModeTheOwnerAndTheCleanUpAreFileOperations) {
  struct Case {
    std::string what;
    FaultPlan plan;
    bool through_link = false;
    bool other_owner = false;
  };
  for (const Case& c : {Case{"the link read", {1, FileOp::read_link, EIO}, true},
                        Case{"the mode", {1, FileOp::set_mode, EIO}},
                        Case{"the owner", {1, FileOp::set_owner, EIO}, false, true}}) {
    SCOPED_TRACE(c.what);
    if (c.other_owner && ::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    OpenDir d;
    write_bytes(d.dir.file("DATA"), {5, 5, 5});
    if (c.other_owner) {
      ASSERT_EQ(::chown(d.dir.file("DATA").c_str(), 4321, 4321), 0);
    }
    if (c.through_link) {
      ASSERT_EQ(::symlink("DATA", d.dir.file("LINK").c_str()), 0);
    }
    const auto before = d.entries();
    arm_faults(c.plan);
    const Status s = d.replace(c.through_link ? "LINK" : "DATA", {6});
    const long seen = counted_operations();
    disarm_faults();
    EXPECT_EQ(seen, 1);
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s->error, EIO);
    EXPECT_EQ(read_bytes(d.dir.file("DATA")), (Bytes{5, 5, 5}));
    EXPECT_EQ(d.entries(), before);
  }
  // Not ours to give away (EPERM): the file is kept, and written in place.
  if (::geteuid() == 0) {
    OpenDir d;
    write_bytes(d.dir.file("DATA"), {5, 5, 5});
    ASSERT_EQ(::chown(d.dir.file("DATA").c_str(), 4321, 4321), 0);
    struct stat st {};
    ASSERT_EQ(::stat(d.dir.file("DATA").c_str(), &st), 0);
    arm_faults({1, FileOp::set_owner, EPERM});
    const Status s = d.replace("DATA", {6});
    disarm_faults();
    EXPECT_FALSE(s.failed());
    EXPECT_EQ(read_bytes(d.dir.file("DATA")), (Bytes{6}));
    struct stat after {};
    ASSERT_EQ(::stat(d.dir.file("DATA").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_EQ(d.entries(), std::vector<std::string>{"DATA"});
  }
  // The temporary file of a failed replace is removed through the seam.
  OpenDir d;
  write_bytes(d.dir.file("DATA"), {5, 5, 5});
  std::vector<FileOp> ran;
  set_operation_hook([&](FileOp op) { ran.push_back(op); });
  arm_faults({1, FileOp::sync, EIO});
  const Status s = d.replace("DATA", {6});
  disarm_faults();
  set_operation_hook({});
  EXPECT_TRUE(s.failed());
  EXPECT_NE(std::find(ran.begin(), ran.end(), FileOp::remove), ran.end());
  EXPECT_EQ(d.entries(), std::vector<std::string>{"DATA"});
}

// Some file systems cannot sync a directory and say EINVAL: the entries are
// as safe as they make them, and the replace stands. Any other error of
// that sync is the replace's failure.
TEST(ReplaceFile, ADirectorySyncTheFileSystemDoesNotSupportIsNoFailure) {
  struct Case {
    Errno error;
    bool fails;
  };
  for (const Case& c : {Case{EINVAL, false}, Case{EIO, true}}) {
    SCOPED_TRACE(describe_errno(c.error));
    OpenDir d;
    write_bytes(d.dir.file("DATA"), {5, 5, 5});
    arm_faults({1, FileOp::sync_dir, c.error});
    const Errno direct = sync_dir(d.fd);
    arm_faults({1, FileOp::sync_dir, c.error});
    const Status s = d.replace("DATA", {6});
    disarm_faults();
    EXPECT_EQ(direct, c.fails ? c.error : 0);
    EXPECT_EQ(s.failed(), c.fails);
    if (s.failed()) {
      EXPECT_EQ(s->error, c.error);
    }
    EXPECT_EQ(read_bytes(d.dir.file("DATA")), (Bytes{6}));  // renamed into place before the sync
  }
}

// A file with a second name is rewritten in place; a failure at any step
// gives the old bytes back whole, under both names, whether the new
// contents are shorter or longer.
TEST(ReplaceFile, InPlaceFailuresAtEachStepLeaveTheOldContentsWhole) {
  const std::string old_text = "OLD CONTENTS, 23 BYTES!";
  ASSERT_EQ(old_text.size(), 23u);
  const Bytes old_bytes(old_text.begin(), old_text.end());
  struct Case {
    std::string what;
    Bytes now;
    FaultPlan plan;
  };
  const Bytes shorter{'N', 'E', 'W'}, longer(40, 'L');
  FaultPlan half_write{1, FileOp::write, ENOSPC};
  half_write.partial = true;
  for (const Case& c : {Case{"the write, shorter", shorter, {1, FileOp::write, EIO}},
                        Case{"the write, longer", longer, {1, FileOp::write, EIO}},
                        Case{"half the write, shorter", shorter, half_write},
                        Case{"half the write, longer", longer, half_write},
                        Case{"the cut to the new length", shorter, {2, FileOp::write, EIO}},
                        Case{"the sync, shorter", shorter, {1, FileOp::sync, EIO}},
                        Case{"the sync, longer", longer, {1, FileOp::sync, EIO}}}) {
    SCOPED_TRACE(c.what);
    OpenDir d;
    write_bytes(d.dir.file("DATA"), old_bytes);
    ASSERT_EQ(::link(d.dir.file("DATA").c_str(), d.dir.file("ALIAS").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(d.dir.file("DATA").c_str(), &before), 0);
    arm_faults(c.plan);
    const Status s = d.replace("DATA", c.now);
    disarm_faults();
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s->kind, Failure::Kind::write);
    EXPECT_EQ(s->error, c.plan.error);
    EXPECT_EQ(read_bytes(d.dir.file("DATA")), old_bytes);
    EXPECT_EQ(read_bytes(d.dir.file("ALIAS")), old_bytes);
    struct stat after {};
    ASSERT_EQ(::stat(d.dir.file("DATA").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"ALIAS", "DATA"}));
  }
}

}  // namespace
}  // namespace bbs
