// SPDX-License-Identifier: MIT
// Ctrl+L sends the whole screen again. What it shows must be what the
// terminal already showed, cell for cell (colours as sent, the terminal's
// own colours told apart from light grey on black, bold, reverse,
// underline), on every kind of terminal and in every window: a frame
// updated in place may leave nothing behind that a full paint would not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/probe.h"
#include "tests/e2e/robust_fixture.h"

namespace robust {
namespace {

// Every cell as the emulator holds it.
struct Snapshot {
  int rows = 0, cols = 0;
  std::vector<e2e::Cell> cells;

  static Snapshot of(const PtyTerm& t) {
    Snapshot s{t.rows(), t.cols(), {}};
    for (int r = 0; r < t.rows(); ++r)
      for (int c = 0; c < t.cols(); ++c) s.cells.push_back(t.cell(r, c));
    return s;
  }
  const e2e::Cell& at(int r, int c) const { return cells.at(static_cast<std::size_t>(r * cols + c)); }
};

std::string colour_text(bool is_default, int index) { return is_default ? "default" : std::to_string(index); }

std::string describe(const e2e::Cell& c) {
  std::string s = "'" + utf8(c.ch()) + "' fg " + colour_text(c.fg_default, c.fg_index) + " bg " +
                  colour_text(c.bg_default, c.bg_index);
  if (c.bold) s += " bold";
  if (c.reverse) s += " reverse";
  if (c.underline) s += " underline";
  return s;
}

bool same(const e2e::Cell& a, const e2e::Cell& b) {
  return a.ch() == b.ch() && a.fg_default == b.fg_default && a.bg_default == b.bg_default &&
         a.fg_index == b.fg_index && a.bg_index == b.bg_index && a.bold == b.bold && a.reverse == b.reverse &&
         a.underline == b.underline;
}

// The cells that differ, at most a few of them named; empty when none.
std::string differences(const Snapshot& before, const Snapshot& after) {
  std::string out;
  int count = 0;
  for (int r = 0; r < before.rows; ++r)
    for (int c = 0; c < before.cols; ++c)
      if (!same(before.at(r, c), after.at(r, c)) && ++count <= 8)
        out += "  (" + std::to_string(r) + "," + std::to_string(c) + ") " + describe(before.at(r, c)) + ", after Ctrl+L " +
               describe(after.at(r, c)) + "\n";
  if (count > 8) out += "  ... " + std::to_string(count) + " cells differ\n";
  return out;
}

// On a colour terminal every cell of these screens names its colours: a
// cell in the terminal's own colours was left so by an update.
std::string default_coloured(const Snapshot& s) {
  std::string out;
  int count = 0;
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < s.cols; ++c) {
      const e2e::Cell& cell = s.at(r, c);
      if ((cell.fg_default || cell.bg_default) && ++count <= 8)
        out += "  (" + std::to_string(r) + "," + std::to_string(c) + ") " + describe(cell) + "\n";
    }
  if (count > 8) out += "  ... " + std::to_string(count) + " cells in default colours\n";
  return out;
}

// Ctrl+L, and the screen once the whole of it has come again.
::testing::AssertionResult repaint_changes_nothing(PtyTerm& t, bool colour) {
  if (!t.wait_stable(60ms)) return ::testing::AssertionFailure() << "the screen does not settle\n" << t.dump();
  const Snapshot before = Snapshot::of(t);
  if (colour) {
    if (const std::string d = default_coloured(before); !d.empty())
      return ::testing::AssertionFailure() << "cells in the terminal's own colours:\n" << d << t.dump();
  }
  const std::size_t sent = t.output_size();
  t.send(keys::ctrl('L'));
  // The whole screen comes again: at least a byte for each cell.
  const std::size_t whole = static_cast<std::size_t>(t.rows() * t.cols());
  const auto repainted = [&] { return t.output_size() >= sent + whole; };
  if (!t.wait_for(repainted))
    return ::testing::AssertionFailure() << "no repaint after Ctrl+L\n" << t.dump();
  if (!t.wait_stable(60ms)) return ::testing::AssertionFailure() << "the repaint does not settle\n" << t.dump();
  const std::string d = differences(before, Snapshot::of(t));
  if (!d.empty()) return ::testing::AssertionFailure() << "Ctrl+L changed cells:\n" << d << t.dump();
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- the F9 list of the dismount form

// Alt+D, Down to "Dismount A Disk", Enter, Down to the second disk, Enter.
const Steps& dismount_second_disk() {
  static const Steps steps = {alt('d'), down, enter, down, enter};
  return steps;
}

// The dismount form of the second disk, then F9 on its first field, Name:
// the choice list over the form.
class DismountChoices : public ::testing::TestWithParam<const char*> {};

TEST_P(DismountChoices, AreDrawnInTheirOwnColoursBeforeAnyRepaint) {
  const char* term = GetParam();
  if (!e2e::has_terminfo(term)) GTEST_SKIP() << "no terminfo entry for " << term;
  const Bbs bbs;
  PtyTerm t(bbs.program({{"TERM", term}}));
  ASSERT_TRUE(t.wait_for_text(24, 1, "<F10=Menu> <Esc=Quit>")) << t.dump();
  ASSERT_TRUE(t.wait_stable(60ms));
  // Each key once the frame before it is out: the pull-down's second
  // entry, then the list's second line.
  for (const Step& k : dismount_second_disk()) {
    t.send(k.bytes);
    ASSERT_TRUE(t.wait_stable(60ms));
  }
  ASSERT_TRUE(t.wait_for_text("Flags: Yes")) << t.dump();
  t.send(keys::xterm::f(9));
  ASSERT_TRUE(t.wait_for_text(" No ")) << t.dump();
  EXPECT_TRUE(repaint_changes_nothing(t, true));
  t.send(keys::esc);
  ASSERT_TRUE(t.wait_for_text("Flags: Yes")) << t.dump();
  EXPECT_EQ(quit(t), 0);
}

INSTANTIATE_TEST_SUITE_P(EightColours, DismountChoices, ::testing::Values("screen", "xterm", "tmux", "linux"));

// ---------------------------------------------------------------- every window on every terminal

struct Terminal {
  const char* term;
  bool colour;
  bool hides_cursor;
};

struct WalkCase {
  Terminal terminal;
  Window window;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.terminal.term << " " << c.window.name; }

std::vector<WalkCase> walk_cases() {
  const Terminal terminals[] = {
      {"xterm", true, true}, {"xterm-256color", true, true}, {"screen", true, true}, {"linux", true, true},
      {"vt100", false, false},
  };
  std::vector<Window> all = windows();
  // The F9 list once more over the dismount form of the second disk.
  all.push_back({"dismount_choice_list", dismount_second_disk(), {f9}, down});
  std::vector<WalkCase> out;
  for (const Terminal& term : terminals)
    for (const Window& w : all) out.push_back({term, w});
  return out;
}

class EveryWindow : public ::testing::TestWithParam<WalkCase> {};

// Each frame of the way into the window, in it, after one key acting in it
// and after the Esc that closes it, as the program drew it: once reached
// by updates alone, once repainted with Ctrl+L at every frame. Both runs
// must show the same cells, and Ctrl+L must change none.
TEST_P(EveryWindow, IsTheSameCellForCellBeforeAndAfterCtrlL) {
  const Terminal& term = GetParam().terminal;
  const Window& w = GetParam().window;
  if (!e2e::has_terminfo(term.term)) GTEST_SKIP() << "no terminfo entry for " << term.term;
  // A run may change the files (a group marked in the list): each has its
  // own.
  const Bbs first, second;
  const Steps steps = w.all() + Steps{esc};
  const Model frames = model(steps, 25, 80, term.colour, w.ra);
  Env env = w.env();
  env["TERM"] = term.term;
  const Look look{true, term.colour, term.hides_cursor, std::string_view(term.term) == "linux",
                 std::string_view(term.term) != "xterm-256color"};

  std::vector<Snapshot> updated;
  {
    PtyTerm t(first.program(env));
    for (std::size_t i = 0; i <= steps.size(); ++i) {
      SCOPED_TRACE("updates only, after " + std::to_string(i) + " keys");
      ASSERT_TRUE(play(t, steps, frames, i, i, look));
      ASSERT_TRUE(t.wait_stable(60ms));
      updated.push_back(Snapshot::of(t));
      if (term.colour) {
        const std::string d = default_coloured(updated.back());
        EXPECT_TRUE(d.empty()) << "cells in the terminal's own colours:\n" << d << t.dump();
      }
      if (i < steps.size()) t.send(steps[i].bytes);
    }
    EXPECT_EQ(quit(t), 0);
  }
  PtyTerm t(second.program(env));
  for (std::size_t i = 0; i <= steps.size(); ++i) {
    SCOPED_TRACE("Ctrl+L at every frame, after " + std::to_string(i) + " keys");
    ASSERT_TRUE(play(t, steps, frames, i, i, look));
    ASSERT_TRUE(repaint_changes_nothing(t, term.colour));
    const std::string d = differences(updated[i], Snapshot::of(t));
    EXPECT_TRUE(d.empty()) << "updated, then repainted:\n" << d << t.dump();
    if (i < steps.size()) t.send(steps[i].bytes);
  }
  EXPECT_EQ(quit(t), 0);
}

INSTANTIATE_TEST_SUITE_P(Terms, EveryWindow, ::testing::ValuesIn(walk_cases()), [](const auto& p) {
  std::string name = std::string(p.param.terminal.term) + "_" + p.param.window.name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
});

}  // namespace
}  // namespace robust
