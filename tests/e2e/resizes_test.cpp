// SPDX-License-Identifier: MIT
// Resizes: varnel resized while each kind of window is open, and the ncurses
// backend through term_probe. An open window keeps the screen it opened on:
// a larger terminal shows it at the top-left, a smaller one clips it; the
// main screen lays itself out again at the new size. After every repaint
// the terminal must show the program's screen cell for cell, and the
// window must still work; the backend repaints once for a burst and not at
// all for a signal that changes nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/e2e/probe.h"
#include "tests/e2e/robust_fixture.h"

namespace robust {
namespace {

// The terminal keeps its cells when its size changes, so a match alone
// proves nothing: the program must have cleared and painted again since.
::testing::AssertionResult resized(PtyTerm& t, int rows, int cols, const kit::Screen& frame) {
  const std::size_t mark = t.output_size();
  t.resize(rows, cols);
  if (!t.wait_for([&] { return t.raw_output().find("\x1b[2J", mark) != std::string::npos; }))
    return ::testing::AssertionFailure() << "no repaint after the resize to " << cols << "x" << rows;
  return shows(t, frame) << "at " << cols << "x" << rows;
}

class Resize : public ::testing::TestWithParam<Window> {};

TEST_P(Resize, RepaintsTheSameCellsAndTheWindowStillWorks) {
  const Window& w = GetParam();
  const Bbs bbs;
  const Steps steps = w.all() + Steps{esc};
  const Model frames = model(steps, 25, 80, true, w.ra);
  const std::size_t under = w.reach.size(), opened = under + w.open.size(), acted = opened + 1, closed = acted + 1;
  ASSERT_GT(frames.size(), closed);

  PtyTerm t(bbs.program(w.env()));
  ASSERT_TRUE(play(t, steps, frames, 0, opened));
  const kit::Screen& open = frames[opened];

  struct Size {
    int rows, cols;
  };
  // With no window open, the main screen follows the terminal's size.
  const bool follows = std::string(w.name) == "main_screen";
  for (const Size s : {Size{30, 100}, Size{20, 60}, Size{25, 80}, Size{12, 40}, Size{50, 132}})
    ASSERT_TRUE(resized(t, s.rows, s.cols, follows ? model(w.reach, s.rows, s.cols, true, w.ra)[w.reach.size()] : open));
  // Several at once, as a window being dragged sends them: the last size
  // counts.
  for (const Size s : {Size{22, 70}, Size{28, 90}, Size{15, 50}, Size{24, 81}}) t.resize(s.rows, s.cols);
  ASSERT_TRUE(resized(t, 25, 80, open)) << "after a burst of resizes";

  // Keys still act...
  const int bells = t.bells();
  ASSERT_TRUE(play(t, steps, frames, opened, acted));
  if (w.act_beeps)
    EXPECT_GT(t.bells(), bells) << "the refused key did not beep";
  else
    EXPECT_NE(frames[acted], open) << "the model's key did nothing: pick another";
  // ...and Esc closes the window, giving back the screen under it.
  ASSERT_TRUE(play(t, steps, frames, acted, closed));
  if (!w.open.empty()) {
    EXPECT_EQ(frames[closed], frames[under]);
  }

  EXPECT_EQ(quit(t), 0);
  expect_restored(t, w.name);
}

INSTANTIATE_TEST_SUITE_P(Windows, Resize, ::testing::ValuesIn(windows()),
                         [](const auto& p) { return std::string(p.param.name); });

// Ctrl+L in any window clears the terminal and paints the same screen
// again; it is no key of the window's (no beep, nothing changes) and the
// window goes on working.
class CtrlL : public ::testing::TestWithParam<Window> {};

TEST_P(CtrlL, RepaintsTheWholeScreenInEveryWindow) {
  const Window& w = GetParam();
  const Bbs bbs;
  const Steps steps = w.all() + Steps{esc};
  const Model frames = model(steps, 25, 80, true, w.ra);
  const std::size_t opened = w.reach.size() + w.open.size(), acted = opened + 1, closed = acted + 1;
  ASSERT_GT(frames.size(), closed);

  PtyTerm t(bbs.program(w.env()));
  ASSERT_TRUE(play(t, steps, frames, 0, opened));
  const int bells = t.bells();
  const std::size_t mark = t.output_size();
  t.send(e2e::keys::ctrl('l'));
  ASSERT_TRUE(t.wait_for([&] { return t.raw_output().find("\x1b[2J", mark) != std::string::npos; }))
      << "no repaint";
  ASSERT_TRUE(shows(t, frames[opened]));
  EXPECT_EQ(t.bells(), bells);
  ASSERT_TRUE(play(t, steps, frames, opened, closed));
  EXPECT_EQ(quit(t), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, CtrlL, ::testing::ValuesIn(windows()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace robust

namespace robust {
namespace {

// Two resizes in quick succession, as dragging a window's corner gives:
// the screen must end painted for the second size. Shrinking first makes
// the terminal drop the cells that only a repaint at the second size
// brings back.
TEST(Resize, BackToBackResizesEndAtTheLastSize) {
  const Bbs bbs;
  PtyTerm t(bbs.program());
  ASSERT_TRUE(shows(t, model({esc})[0]));
  for (int round = 0; round < 20; ++round) {
    t.resize(12, 40);
    const int rows = round % 2 ? 25 : 50, cols = round % 2 ? 80 : 132;
    t.resize(rows, cols);
    ASSERT_TRUE(shows(t, model({esc}, rows, cols)[0], {}, 0, 2000ms)) << "round " << round << ", " << cols << "x" << rows;
  }
  t.send(esc.bytes);
  EXPECT_EQ(t.exit_code(), 0);
}

}  // namespace
}  // namespace robust

// ================================================================ the backend, through term_probe

namespace {

using e2e::PtyTerm;
using namespace e2e::probe;

TEST(BackendResize, RepaintsAtTheNewSize) {
  PtyTerm t(probe());
  wait_started(t);
  struct Size {
    int rows, cols;
  };
  const Size sizes[] = {{30, 100}, {20, 60}, {25, 80}};
  for (const Size& s : sizes) {
    t.resize(s.rows, s.cols);
    const std::string size = std::to_string(s.cols) + "x" + std::to_string(s.rows);
    ASSERT_TRUE(t.wait_for_text(s.rows - 1, s.cols - 1 - static_cast<int>(size.size()), size)) << t.dump();
    ASSERT_TRUE(t.wait_stable(40ms));
    EXPECT_EQ(t.text_at(s.rows - 2, s.cols - 1, 1), "░") << t.dump();
    EXPECT_EQ(t.cell(s.rows - 2, s.cols - 1).attr(), 0x17);
    EXPECT_EQ(t.text_at(3, 3, 1), "┌");
    EXPECT_EQ(t.text_at(0, 1, 5), "Probe");
  }
  t.send("q");
  EXPECT_EQ(t.exit_code(), 0);
}

TEST(BackendResize, ASignalThatChangesNothingRepaintsNothing) {
  PtyTerm t(probe());
  wait_started(t);
  const std::size_t before = t.output_size();
  for (int i = 0; i < 50; ++i) t.signal(SIGWINCH);
  t.send("a");
  ASSERT_TRUE(wait_event(t, 1));
  ASSERT_TRUE(t.wait_stable(100ms));
  // Only the status row's few changed cells.
  EXPECT_LT(t.output_size() - before, 80u);
}

TEST(BackendResize, ABurstOfResizesRepaintsOnce) {
  PtyTerm t(probe());
  wait_started(t);
  std::size_t before = t.output_size();
  t.resize(30, 100);
  ASSERT_TRUE(t.wait_for_text(29, 93, "100x30")) << t.dump();
  ASSERT_TRUE(t.wait_stable(100ms));
  const std::size_t one = t.output_size() - before;
  t.resize(25, 80);
  ASSERT_TRUE(t.wait_for_text(24, 74, "80x25")) << t.dump();
  ASSERT_TRUE(t.wait_stable(100ms));

  before = t.output_size();
  for (int i = 1; i <= 10; ++i) t.resize(25 + i / 2, 80 + 2 * i);
  t.resize(30, 100);
  ASSERT_TRUE(t.wait_for_text(29, 93, "100x30")) << t.dump();
  ASSERT_TRUE(t.wait_stable(100ms));
  EXPECT_LT(t.output_size() - before, 2 * one) << "one repaint takes " << one;
  EXPECT_EQ(t.text_at(28, 99, 1), "░") << t.dump();
}

TEST(BackendResize, MadeWhileSuspendedIsPickedUpOnResume) {
  PtyTerm t(probe());
  wait_started(t);
  t.send("s");
  ASSERT_TRUE(t.wait_for_text("Suspended. Press Enter."));
  t.resize(30, 100);
  t.send("\r");
  ASSERT_TRUE(t.wait_for_text(29, 93, "100x30")) << t.dump();
  ASSERT_TRUE(t.wait_stable(40ms));
  EXPECT_EQ(t.text_at(28, 99, 1), "░") << t.dump();
  EXPECT_EQ(t.text_at(3, 3, 1), "┌");
}

}  // namespace
