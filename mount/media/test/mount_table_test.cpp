// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "mount/media/mount_table.h"

namespace media {
namespace {

Medium medium(Medium::Kind kind, const char* value) { return Medium{kind, value}; }

TEST(MountTable, WhereAMediumIsMounted) {
  MountTable t;
  t.filesystems = {
      {"/", "/dev/sda1", "/", "ROOT", "1111-aaaa"},
      {"/srv/bind cd", "/dev/sr0", "/sub", "SIMTEL_9403", ""},  // a part of it, bound
      {"/media/cd", "/dev/sr0", "/", "SIMTEL_9403", ""},
      {"/srv/bbs/cd2", "tmpfs", "/", "", ""},
      {"/mnt/usb", "/dev/sdb1", "/", "", "2F1C-8A0B"},
  };
  using K = Medium::Kind;
  struct Case {
    Medium m;
    std::optional<std::string> real;
    std::optional<std::string> where;
  };
  const Case cases[] = {
      {medium(K::label, "SIMTEL_9403"), {}, "/media/cd"},  // the whole filesystem before the bind
      {medium(K::label, "simtel_9403"), {}, {}},          // a label is matched as it is
      {medium(K::label, "ROOT"), {}, "/"},
      {medium(K::uuid, "2f1c-8a0b"), {}, "/mnt/usb"},     // a UUID without regard to case
      {medium(K::uuid, "2f1c"), {}, {}},
      {medium(K::path, "/srv/bbs/cd2"), {}, "/srv/bbs/cd2"},
      {medium(K::path, "/srv/bind cd"), {}, "/srv/bind cd"},
      {medium(K::path, "/srv/bbs"), {}, {}},               // under a mount point is not at one
      {medium(K::path, "/bbs/cd"), std::string("/srv/bbs/cd2"), "/srv/bbs/cd2"},  // through a symlink
      {medium(K::label, ""), {}, {}},                      // no label matches none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m.text());
    EXPECT_EQ(where_mounted(t, c.m, c.real), c.where);
  }
  // Only the bind mount: that is where it is.
  MountTable bound;
  bound.filesystems = {{"/srv/bind", "/dev/sr0", "/sub", "SIMTEL_9403", ""}};
  EXPECT_EQ(where_mounted(bound, medium(K::label, "SIMTEL_9403")), "/srv/bind");
}

// The real table of this process: its root is mounted, and the monitor
// can be set up without a change waiting.
TEST(MountTable, TheRealTableHasTheRoot) {
  const auto read = read_mount_table(false);
  ASSERT_TRUE(std::holds_alternative<MountTable>(read)) << std::get<std::string>(read);
  EXPECT_EQ(where_mounted_now(std::get<MountTable>(read), Medium{Medium::Kind::path, "/"}), "/");
  EXPECT_FALSE(where_mounted_now(std::get<MountTable>(read), Medium{Medium::Kind::path, "/no/such/point"}));
  TableMonitor monitor;
  ASSERT_EQ(monitor.open(), "");
  EXPECT_GE(monitor.fd(), 0);
}

}  // namespace
}  // namespace media
