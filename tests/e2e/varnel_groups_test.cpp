// SPDX-License-Identifier: MIT
// Marking a group as a disk in the running program, and finding the mark
// again after a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

namespace xterm = keys::xterm;

// Opens " File  Groups " from the main screen: Alt+G, Enter on "Select
// Groups".
::testing::AssertionResult open_group_list(PtyTerm& t) {
  t.send(keys::alt('g'));
  if (!t.wait_for_text(2, 3, "Select Groups")) return ::testing::AssertionFailure() << t.dump();
  t.send(keys::enter);
  if (!t.wait_for_text(" File  Groups ")) return ::testing::AssertionFailure() << "no list\n" << t.dump();
  t.wait_stable();
  return ::testing::AssertionSuccess();
}

// The character in front of group n's label: the mark, then a blank.
struct Line {
  std::uint16_t n;
  std::string name;
};
char32_t mark_of(const PtyTerm& t, const Line& line) {
  const Place p = find_text(t, std::to_string(line.n) + ") " + line.name);
  if (!p) return U'?';
  // Label: drive, blank, the number in five positions, ")" ...
  const int label = p.col - 6;
  if (t.cell(p.row, label - 1).ch() != U' ') return U'!';
  return t.cell(p.row, label - 2).ch();
}

// Keys typed ahead are all handled before the screen is sent: the pull-down
// and the list's first highlight are never drawn, and the screen that goes
// out is the one the same keys give when typed one at a time.
TEST(VarnelGroups, KeysTypedAheadAreDrawnOnceTheyAreHandled) {
  Bbs bbs;
  const std::vector<std::string> keys = {std::string(keys::alt('g')), std::string(keys::enter),
                                         std::string(xterm::down), std::string(xterm::down)};
  struct Seen {
    std::string screen;
    std::size_t bytes = 0;
  };
  auto seen = [&](bool ahead) {
    Seen s;
    PtyTerm t(program(bbs));
    EXPECT_TRUE(at_main_screen(t));
    t.wait_stable();
    const std::size_t before = t.output_size();
    if (ahead) {
      std::string all;
      for (const std::string& k : keys) all += k;
      t.send(all);  // one write: every key is there before the first is read
    } else {
      for (const std::string& k : keys) {
        const std::size_t at = t.output_size();
        t.send(k);
        EXPECT_TRUE(t.wait_for([&] { return t.output_size() > at; })) << t.dump();
        t.wait_stable();
      }
    }
    EXPECT_TRUE(t.wait_for_text(" File  Groups ")) << t.dump();
    t.wait_stable();
    s.screen = t.screen_text();
    s.bytes = t.output_size() - before;
    return s;
  };
  const Seen one_by_one = seen(false);
  const Seen typed_ahead = seen(true);
  EXPECT_EQ(typed_ahead.screen, one_by_one.screen);
  EXPECT_LT(typed_ahead.bytes, one_by_one.bytes);
}

TEST(VarnelGroups, ASpaceMarkedGroupIsStoredOnEscAndMarkedAgainAfterARestart) {
  Bbs bbs;
  const std::vector<Line> lines = {{1, "Alpha"}, {3, "ABCDEFGHIJKLMNOPQRSTUVWXY"}, {4, "Shelf disk"}};
  const bbs::GroupRecord& g3 = bbs.groups[2];
  const Bytes expected = Disk::new_entry(3, g3.security(), g3.flags(), g3.aux_flags()).bytes();
  {
    PtyTerm t(program(bbs));
    ASSERT_TRUE(at_main_screen(t));
    ASSERT_TRUE(open_group_list(t));
    for (const Line& l : lines) EXPECT_EQ(mark_of(t, l), U' ') << l.name << "\n" << t.dump();

    t.send(xterm::down);
    t.send(" ");
    ASSERT_TRUE(t.wait_for([&] { return mark_of(t, lines[1]) == U'√'; })) << t.dump();
    t.wait_stable();
    EXPECT_EQ(mark_of(t, lines[0]), U' ');
    EXPECT_EQ(mark_of(t, lines[2]), U' ');

    t.send(keys::esc);
    ASSERT_TRUE(at_main_screen(t));
    EXPECT_TRUE(screen_is(t, main_screen()));
    ASSERT_TRUE(quits_cleanly(t));
  }
  EXPECT_EQ(bbs.read("DISKS.DAT"), expected);

  {
    PtyTerm t(program(bbs));
    ASSERT_TRUE(at_main_screen(t));
    ASSERT_TRUE(open_group_list(t));
    EXPECT_EQ(mark_of(t, lines[0]), U' ') << t.dump();
    EXPECT_EQ(mark_of(t, lines[1]), U'√') << t.dump();
    EXPECT_EQ(mark_of(t, lines[2]), U' ') << t.dump();
    // Leaving with Enter saves too, and the record comes back the same.
    t.send(keys::enter);
    ASSERT_TRUE(at_main_screen(t));
    ASSERT_TRUE(quits_cleanly(t));
  }
  EXPECT_EQ(bbs.read("DISKS.DAT"), expected);
  EXPECT_EQ(bbs.read("FGROUPS.RA"), file_of(bbs.groups));
  EXPECT_EQ(bbs.read("FILES.RA"), file_of(bbs.areas));
}

}  // namespace
}  // namespace e2e::varnel
