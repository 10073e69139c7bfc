// SPDX-License-Identifier: MIT
// What tells a newcomer what to do: the key bar on the bottom row of each
// window, the result of a mount or dismount, the failure box, F1 and the
// click on the mark column.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

namespace xterm = keys::xterm;

// The last row shows `text` from column 1, the rest blank, every cell in
// the description colour (light grey on red).
::testing::AssertionResult bottom_row_is(PtyTerm& t, const std::string& text) {
  const int last = t.rows() - 1;
  const std::string want = " " + text + std::string(80 - 1 - text.size(), ' ');
  if (!t.wait_for([&] { return t.text_at(last, 0, 80) == want; }))
    return ::testing::AssertionFailure() << "last row \"" << t.text_at(last, 0, 80) << "\"\n" << t.dump();
  for (int c = 0; c < 80; ++c)
    if (t.cell(last, c).attr() != 0x47)
      return ::testing::AssertionFailure() << "attribute at column " << c << "\n" << t.dump();
  return ::testing::AssertionSuccess();
}

TEST(VarnelKeyBar, EachListFormAndBoxNamesItsKeys) {
  for (int rows : {25, 40}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    Bbs bbs;
    Disk d;
    d.group = 3;
    bbs.write_disks({d});
    Program p = program(bbs);
    p.rows = rows;
    PtyTerm t(p);
    ASSERT_TRUE(at_main_screen(t));

    t.send(keys::alt('g'));
    ASSERT_TRUE(t.wait_for_text(2, 3, "Select Groups")) << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text(" File  Groups ")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "Space=Mark  Enter=Done  Esc=Leave"));
    t.send(keys::esc);
    ASSERT_TRUE(at_main_screen(t));

    t.send(keys::alt('d'));
    ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text(" Disk Selection ")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "Enter=Choose  Esc=Leave"));
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text("Drive:  ")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "F2=Accept  Esc=Quit"));
    t.send(std::string(keys::tab) + std::string(keys::tab));  // Device, then Name
    EXPECT_TRUE(bottom_row_is(t, "F2=Accept  Esc=Quit  F9=Choices"));
    t.send(xterm::f(9));
    ASSERT_TRUE(t.wait_for_text("Select Value")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "Enter=Choose  Esc=Leave"));
    t.send(keys::esc);
    EXPECT_TRUE(bottom_row_is(t, "F2=Accept  Esc=Quit  F9=Choices"));
    t.send(keys::esc);
    ASSERT_TRUE(at_main_screen(t));

    // A box: DISKS.DAT cannot be replaced while a directory stands there.
    std::filesystem::remove(bbs.path("DISKS.DAT"));
    std::filesystem::create_directory(bbs.path("DISKS.DAT"));
    t.send(keys::alt('g'));
    ASSERT_TRUE(t.wait_for_text(2, 3, "Select Groups")) << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text(" File  Groups ")) << t.dump();
    t.send(keys::esc);
    ASSERT_TRUE(t.wait_for_text("to continue")) << t.dump();
    EXPECT_TRUE(bottom_row_is(t, "Enter=Continue"));
    t.send(keys::enter);
    ASSERT_TRUE(at_main_screen(t));
    EXPECT_EQ(t.bells(), 0);
    ASSERT_TRUE(quits_cleanly(t));
  }
}

}  // namespace
}  // namespace e2e::varnel
