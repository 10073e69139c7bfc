// SPDX-License-Identifier: MIT
// Faults a real filesystem gives: a directory where a file should be, a start
// directory that cannot take the temporary file, files shrunk by someone
// else between start-up and a mount, and read-only files and directories
// (tried by a child that has given up root, since root writes anything).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bbs/record_file.h"
#include "catalogue/catalogue.h"
#include "mount/mount.h"
#include "testing/fixtures.h"
#include "tests/reliability/harness.h"
#include "testing/mount_checks.h"

namespace reliability {
namespace {

std::vector<bbs::GroupRecord> five_groups() {
  std::vector<bbs::GroupRecord> recs;
  // The seeds step by 0x31 from 0 to 0xC4 (0x31 * 4), which still fits in a byte, so no two groups
  // share one.
  for (int i = 0; i < 5; ++i)
    recs.push_back(make_group("Group " + std::to_string(i + 1), 10, {1, 2, 3, 4}, {5, 6, 7, 8},
                              static_cast<std::uint8_t>(0x31 * i)));
  return recs;
}

std::vector<bbs::AreaRecord> six_areas() {
  std::vector<bbs::AreaRecord> recs;
  for (int k = 0; k < 6; ++k) {
    // An odd k gives an area of group 3: k = 1, 3 and 5 are areas 2, 4 and 6. The others belong to
    // group 1, so a mount of group 3 has records to change and records to leave alone.
    AreaShape shape{"Area " + std::to_string(k + 1), static_cast<std::uint16_t>(k % 2 ? 3 : 1)};
    shape.seed = static_cast<std::uint8_t>(0x17 * k);
    recs.push_back(make_area(shape));
  }
  return recs;
}

// A loaded configuration: five groups, six areas (2, 4 and 6 in group 3),
// and a DISKS.DAT marking groups 2 and 3.
struct Loaded : Config {
  Loaded() {
    write_bytes(groups_path(), concat(five_groups()));
    write_bytes(areas_path(), concat(six_areas()));
    DiskRecord two = DiskRecord::new_entry(2, five_groups()[1]);
    DiskRecord three = DiskRecord::new_entry(3, five_groups()[2]);
    three.set_drive_byte('K');
    write_bytes(disks_path(), concat<DiskRecord>({two, three}));
    load();
    EXPECT_TRUE(reporter.messages.empty());
  }
  // A whole mount.
  std::string mount_group_3() {
    bbs::Status s = mount::apply_mount(cat, 2);
    return s.failed() ? s->message() : "";
  }
  std::string save() {
    const std::size_t before = reporter.messages.size();
    const bool ok = catalogue::reported(catalogue::save_disks(cat), reporter);
    if (ok != (reporter.messages.size() == before)) return "save_disks: result and report disagree";
    return ok ? "" : reporter.messages.back();
  }
};

// What can stand where a regular file should: each is refused at the open,
// without waiting (a FIFO) and without reading (a device).
struct NotAFile {
  const char* what;
  // Returns void because the ASSERT macros in the makers need it. A failed ASSERT there leaves
  // only the maker, not the test that called it.
  std::function<void(const std::string& path)> make;
};
const NotAFile not_files[] = {
    {"a directory",
     [](const std::string& path) {
       // A snapshot records a directory only as present, so the file inside it is what makes a
       // change to the contents visible.
       std::filesystem::create_directory(path);
       write_bytes(path + "/inside", {1, 2, 3});
     }},
    {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
    {"a symlink to a FIFO",
     [](const std::string& path) {
       // The FIFO itself lies beside the link under the added suffix. Snapshots are taken after
       // the maker has run, so this extra entry is in both of them.
       ASSERT_EQ(::mkfifo((path + ".fifo").c_str(), 0644), 0);
       ASSERT_EQ(::symlink((path + ".fifo").c_str(), path.c_str()), 0);
     }},
    {"a symlink to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
    {"a symlink to /dev/null", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); }},
    {"a socket",
     [](const std::string& path) {
       const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
       ASSERT_GE(fd, 0);
       sockaddr_un addr{};
       addr.sun_family = AF_UNIX;
       ASSERT_LT(path.size(), sizeof addr.sun_path);
       // The extra byte copied is the terminating zero. The strict comparison above leaves room
       // for it.
       std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
       // bind creates the socket's entry in the directory, and that entry stays after the
       // descriptor is closed.
       ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
       ::close(fd);
     }},
};

TEST(RealFaults, WhatIsNotARegularFileIsNotOpenedReportedAndNothingChanges) {
  struct Case {
    const char* what;
    std::function<std::string(Loaded&)> target;              // the file to replace
    std::function<std::string(Loaded&)> run;                 // the message, or ""
    std::function<std::string(Loaded&)> expected;
  };
  auto groups = [](Loaded& l) { return l.groups_path(); };
  auto areas = [](Loaded& l) { return l.areas_path(); };
  auto disks = [](Loaded& l) { return l.disks_path(); };
  const Case cases[] = {
      {"FGROUPS.RA at start-up", groups,
       [](Loaded& l) {
         RecordingReporter r;
         catalogue::reported(catalogue::load_groups(l.cat), r);
         if (l.cat.group_count() != 0) return std::string("groups loaded from a directory");
         return r.messages.size() == 1 ? r.messages[0] : std::string("not one message");
       },
       [](Loaded& l) { return "Unable to open " + l.groups_path(); }},
      {"FILES.RA at a mount", areas, [](Loaded& l) { return l.mount_group_3(); },
       [](Loaded& l) { return "Unable to open " + l.areas_path(); }},
      {"FGROUPS.RA at a mount", groups, [](Loaded& l) { return l.mount_group_3(); },
       [](Loaded& l) { return "Unable to open " + l.groups_path(); }},
      {"FILES.RA at the read pass", areas,
       [](Loaded& l) {
         bbs::Status s = bbs::read_areas(l.areas_path(), [](std::uint32_t, const bbs::AreaRecord&) {});
         return s.failed() ? s->message() : "";
       },
       [](Loaded& l) { return "Unable to open " + l.areas_path(); }},
      {"DISKS.DAT at start-up", disks,
       [](Loaded& l) {
         RecordingReporter r;
         catalogue::reported(catalogue::load_groups(l.cat), r);
         catalogue::reported(catalogue::load_disks(l.cat), r);
         for (const auto& e : l.cat.entries)
           if (e.group.disk_tag) return std::string("a disk marked from a directory");
         return r.messages.size() == 1 ? r.messages[0] : std::string("not one message");
       },
       [](Loaded& l) { return "Unable to open " + l.disks_path(); }},
      {"DISKS.DAT at a save", disks, [](Loaded& l) { return l.save(); },
       [](Loaded& l) { return "Unable to open " + l.disks_path(); }},
  };
  for (const NotAFile& k : not_files) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " as " + k.what);
      Loaded l;
      std::filesystem::remove(c.target(l));
      k.make(c.target(l));
      const Tree bbs_before = l.bbs_tree(), start_before = l.start_tree();
      EXPECT_EQ(without_reason(run_in_child([&] { return c.run(l); })), c.expected(l));
      ++figures().fault_cases;
      EXPECT_TRUE(same_tree(bbs_before, l.bbs_tree()));
      EXPECT_TRUE(same_tree(start_before, l.start_tree()));
    }
  }
}

TEST(RealFaults, StartDirectoryThatCannotTakeTheTemporaryFileKeepsEverything) {
  struct Case {
    const char* what;
    std::function<std::string(Loaded&)> start_dir;  // made unusable, returned
  };
  const Case cases[] = {
      {"a regular file",
       [](Loaded& l) {
         write_bytes(l.start.file("plain"), {7});
         return l.start.file("plain");
       }},
      {"a path through a regular file",
       [](Loaded& l) {
         write_bytes(l.start.file("plain"), {7});
         return l.start.file("plain/sub");
       }},
      {"removed after start-up", [](Loaded& l) { return l.start.file("gone"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    l.cat.start_dir = c.start_dir(l);
    const Tree bbs_before = l.bbs_tree(), start_before = l.start_tree();
    EXPECT_EQ(without_reason(l.save()), "Unable to open " + l.cat.start_dir + "/DISKS.DAT");
    ++figures().fault_cases;
    EXPECT_TRUE(same_tree(bbs_before, l.bbs_tree()));
    EXPECT_TRUE(same_tree(start_before, l.start_tree()));
  }
}

// Someone else shrinks the BBS files after start-up. Nothing may grow them
// again or write into a partial record: a mount whose group record is gone
// writes nothing; one whose FILES.RA lost records mounts the whole ones
// left and keeps the length.
TEST(RealFaults, FilesShrunkAfterStartUpAreNeitherExtendedNorHalfWritten) {
  const auto groups = concat(five_groups());
  const auto areas = concat(six_areas());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> groups_file, areas_file;
    const char* message;  // of the mount, "" for success; %s the path
    std::vector<int> areas_changed;  // 1-based records of FILES.RA rewritten by the mount
  };
  auto cut = [](const std::vector<std::uint8_t>& b, std::size_t n) {
    return std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<long>(n));
  };
  const Case cases[] = {
      {"FGROUPS.RA emptied", {}, areas, "Unable to read record 3 of %s", {}},
      {"FGROUPS.RA cut inside record 3", cut(groups, 2 * 153 + 100), areas, "Unable to read record 3 of %s", {}},
      {"FILES.RA cut inside record 4", groups, cut(areas, 3 * 168 + 50), "", {2}},
      {"FILES.RA emptied", groups, {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    write_bytes(l.groups_path(), c.groups_file);
    write_bytes(l.areas_path(), c.areas_file);
    const Tree start_before = l.start_tree();
    std::string expected = c.message;
    if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, l.groups_path());
    const catalogue::DiskRecord disk = l.cat.entries[2].disk;
    EXPECT_EQ(l.mount_group_3(), expected);
    ++figures().fault_cases;
    if (!expected.empty()) {
      EXPECT_TRUE(same_bytes(c.groups_file, file_bytes(l.groups_path())));
      EXPECT_TRUE(same_bytes(c.areas_file, file_bytes(l.areas_path())));
      EXPECT_TRUE(same_tree(start_before, l.start_tree()));
      continue;
    }
    const auto now = file_bytes(l.areas_path());
    ++figures().files_compared;
    ASSERT_EQ(now.size(), c.areas_file.size());
    std::vector<std::uint8_t> expected_areas = c.areas_file;
    for (int k : c.areas_changed) {
      const auto off = static_cast<std::size_t>(k - 1) * 168;
      bbs::AreaRecord rec(std::span<const std::uint8_t>(c.areas_file.data() + off, 168));
      mount::rewrite_area(rec, disk, mount::Direction::mount);
      std::copy(rec.bytes().begin(), rec.bytes().end(), expected_areas.begin() + static_cast<long>(off));
    }
    EXPECT_TRUE(same_bytes(expected_areas, now));
  }
}

// Runs `work` in a child process without root; returns its output, or
// nullopt when privileges cannot be dropped here.
std::optional<std::string> as_unprivileged(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  // The child leaves through _exit, so it runs no exit handlers and no destructors of objects
  // copied from the parent, which could remove directories the parent still uses.
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    // A process that is not root has nothing to give up and goes straight to the work.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const uid_t uid = nobody ? nobody->pw_uid : 65534;
      const gid_t gid = nobody ? nobody->pw_gid : 65534;
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups. The last test catches an account whose id is itself 0.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0) {
        // The leading 0x01 byte marks this as a refusal and not as output of the work. The literal
        // is split because the hex escape would otherwise take in the "c" and "a" that follow.
        out = "\x01" "cannot drop root";
      }
    }
    if (out.empty()) {
      try {
        out = work();
      } catch (const std::exception& e) {
        out = std::string("exception: ") + e.what();
      }
    }
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      const ssize_t w = ::write(fds[1], p, left);
      if (w <= 0) break;
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its own write end, or the loop below would never see the end of the
  // data. It reads before it waits, so a child with more output than the pipe holds cannot block
  // for ever.
  std::string out;
  char buf[512];
  ssize_t r;
  while ((r = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(r));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!out.empty() && out[0] == '\x01') return std::nullopt;
  return out;
}

TEST(RealFaults, ReadOnlyFilesAndStartDirectoryRefuseEveryChange) {
  Loaded l;
  ::chmod(l.bbs.path().c_str(), 0755);
  ::chmod(l.start.path().c_str(), 0777);
  ::chmod(l.groups_path().c_str(), 0444);
  ::chmod(l.areas_path().c_str(), 0444);
  ::chmod(l.disks_path().c_str(), 0444);
  const Tree bbs_before = l.bbs_tree(), start_before = l.start_tree();

  // Read-only files still load; the writable start directory still takes a
  // temporary file, but the read-only DISKS.DAT in it must stay.
  auto out = as_unprivileged([&] {
    std::string o;
    Loaded& c = l;
    RecordingReporter r;
    catalogue::reported(catalogue::load_groups(c.cat), r);
    catalogue::reported(catalogue::load_disks(c.cat), r);
    o += "load: " + std::to_string(c.cat.group_count()) + " groups, " + std::to_string(r.messages.size()) + " messages\n";
    o += "mount: " + c.mount_group_3() + "\n";
    o += "save: " + c.save() + "\n";
    return o;
  });
  if (!out) GTEST_SKIP() << "cannot run a child without root privileges here";
  EXPECT_EQ(*out, "load: 5 groups, 0 messages\n"
                  "mount: Unable to open " + l.groups_path() + ": " + bbs::describe_errno(EACCES) + "\n"
                  "save: Unable to open " + l.disks_path() + ": " + bbs::describe_errno(EACCES) + "\n");
  figures().fault_cases += 2;
  EXPECT_TRUE(same_tree(bbs_before, l.bbs_tree()));
  EXPECT_TRUE(same_tree(start_before, l.start_tree()));

  // A read-only start directory with no DISKS.DAT yet: nothing can be made.
  std::filesystem::remove(l.disks_path());
  ::chmod(l.start.path().c_str(), 0555);
  const Tree empty_start = l.start_tree();
  out = as_unprivileged([&] { return l.save(); });
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "Unable to open " + l.disks_path() + ": " + bbs::describe_errno(EACCES));
  ++figures().fault_cases;
  EXPECT_TRUE(same_tree(empty_start, l.start_tree()));
  ::chmod(l.start.path().c_str(), 0755);
}

}  // namespace
}  // namespace reliability
