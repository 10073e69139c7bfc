// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "mount/media/reconcile.h"

namespace media {
namespace {

using Action = Decision::Action;
catalogue::Drive drive(char c) { return c == ' ' ? catalogue::Drive() : *catalogue::Drive::parse(std::string(1, c)); }

DiskNow disk(std::size_t line, bool present, char want, int want_device, DiskState state, char stored,
             int stored_device) {
  DiskNow d;
  d.line = line;
  d.present = present;
  d.want_drive = drive(want);
  d.want_device = static_cast<std::uint8_t>(want_device);
  d.state = state;
  d.drive = drive(stored);
  d.device = static_cast<std::uint8_t>(stored_device);
  return d;
}

// Present or absent, by the state of the group record, with the drive or the
// device changed or not: one disk alone.
TEST(Reconcile, OneDiskByPresenceStateAndDrive) {
  struct Case {
    bool present;
    DiskState state;
    char stored;
    int stored_device;
    Action action;
  };
  const Case cases[] = {
      {true, DiskState::online, 'E', 3, Action::none},
      {true, DiskState::online, 'F', 3, Action::mount},   // drive changed
      {true, DiskState::online, 'E', 4, Action::mount},   // device changed
      {true, DiskState::online, ' ', 3, Action::mount},
      {true, DiskState::offline, 'E', 3, Action::mount},
      {true, DiskState::neither, 'E', 3, Action::mount},
      {false, DiskState::online, 'E', 3, Action::dismount},
      {false, DiskState::online, 'F', 4, Action::dismount},
      {false, DiskState::offline, 'E', 3, Action::none},
      {false, DiskState::offline, 'F', 9, Action::none},  // the drive does not matter offline
      {false, DiskState::neither, 'E', 3, Action::dismount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.present << " " << static_cast<int>(c.state) << " " << c.stored << c.stored_device);
    const auto d = decide({disk(1, c.present, 'E', 3, c.state, c.stored, c.stored_device)});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].action, c.action);
  }
  // No drive wanted: a blank, as on the form; the stored one must be none too.
  EXPECT_EQ(decide({disk(1, true, ' ', 0, DiskState::online, ' ', 0)})[0].action, Action::none);
  EXPECT_EQ(decide({disk(1, true, ' ', 0, DiskState::online, 'E', 0)})[0].action, Action::mount);
}

TEST(Reconcile, TwoMediaForOneDriveMountOnlyOne) {
  // Neither online there: the first line takes it; the other is refused and
  // names it.
  auto d = decide({disk(2, true, 'E', 0, DiskState::offline, 'E', 0), disk(5, true, 'E', 0, DiskState::offline, 'E', 0)});
  EXPECT_EQ(d[0].action, Action::mount);
  EXPECT_EQ(d[1].action, Action::refuse);
  EXPECT_EQ(d[1].other_line, 2u);
  // The one already online there keeps it, even from a later line.
  d = decide({disk(2, true, 'E', 0, DiskState::offline, 'E', 0), disk(5, true, 'E', 0, DiskState::online, 'E', 0)});
  EXPECT_EQ(d[0].action, Action::refuse);
  EXPECT_EQ(d[0].other_line, 5u);
  EXPECT_EQ(d[1].action, Action::none);
  // An absent one gives the drive up: no conflict, the swap.
  d = decide({disk(2, false, 'E', 0, DiskState::online, 'E', 0), disk(5, true, 'E', 0, DiskState::offline, 'E', 0)});
  EXPECT_EQ(d[0].action, Action::dismount);
  EXPECT_EQ(d[1].action, Action::mount);
  EXPECT_EQ(action_order(d), (std::vector<std::size_t>{0, 1}));
  // Disks without a drive never conflict.
  d = decide({disk(2, true, ' ', 0, DiskState::offline, ' ', 0), disk(5, true, ' ', 0, DiskState::offline, ' ', 0)});
  EXPECT_EQ(d[0].action, Action::mount);
  EXPECT_EQ(d[1].action, Action::mount);
}

TEST(Reconcile, DismountsGoBeforeMountsAndNothingElseIsDone) {
  const std::vector<Decision> d = {{Action::mount, 0}, {Action::none, 0}, {Action::dismount, 0},
                                   {Action::refuse, 1}, {Action::mount, 0}, {Action::dismount, 0}};
  EXPECT_EQ(action_order(d), (std::vector<std::size_t>{2, 5, 0, 4}));
}

}  // namespace
}  // namespace media
