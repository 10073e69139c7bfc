// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/testing/scripted_terminal.h"
#include "kit/window.h"
#include "mount/ui/mount_ui.h"

namespace mount {
namespace {

using kit::testing::ScriptedTerminal;

// Something on the screen that must show round the box and come back.
void paint(kit::Ui& ui) {
  kit::Screen& s = ui.screen();
  // Only lower-case letters are painted, so no painted cell can pass for the 0xB3 side frame that
  // box_lines looks for.
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c) s.put(r, c, static_cast<std::uint8_t>('a' + (r + c) % 26), 0x4E);
  s.show_cursor_at(5, 7);
}

// Blanks go at both ends, so a centred line and one at the left margin compare alike.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// The box's lines of text: what stands between its side frames.
std::vector<std::string> box_lines(const kit::Screen& s) {
  std::vector<std::string> out;
  for (int r = 0; r < s.rows(); ++r) {
    const std::string row = s.row_text(r);
    const std::size_t left = row.find('\xB3');
    const std::size_t right = row.rfind('\xB3');
    // A row without the frame character has no box text. With a single one, right - left - 1 would
    // wrap round to the largest size_t and substr would take the rest of the row.
    if (left == std::string::npos || right == left) continue;
    const std::string inside = trimmed(row.substr(left + 1, right - left - 1));
    if (!inside.empty()) out.push_back(inside);
  }
  return out;
}

TEST(FailureBox, TheTextInABoxOverTheScreenUntilEnterOrEsc) {
  struct Case {
    const char* what;
    std::vector<std::string> text;
    std::vector<int> keys;
    std::vector<std::string> lines;
    int beeps;
  };
  // The path is 92 characters and the whole message 117, too wide for 80 columns. Broken after the
  // second slash it gives lines of 67 and 50.
  const std::string dir = "/" + std::string(50, 'd') + "/" + std::string(40, 'e');
  // One line of text goes through message_box and two through text_box, so the cases cover both
  // branches of show_failure.
  for (const Case& c : {
           Case{"failure text, Enter", {"Unable to open /bbs/FGROUPS.RA!"}, {kit::key::enter},
                {"Unable to open /bbs/FGROUPS.RA!"}, 0},
           Case{"other keys beep, Esc closes", {"Unable to open /bbs/FILES.RA!"}, {'x', kit::key::esc},
                {"Unable to open /bbs/FILES.RA!"}, 1},
           Case{"a path wider than the screen broken after a slash", {"Unable to open " + dir + "/FILES.RA!"},
                {kit::key::enter}, {"Unable to open /" + std::string(50, 'd') + "/", std::string(40, 'e') + "/FILES.RA!"}, 0},
           Case{"with what was left as it was, line under line",
                {"Unable to open /bbs/FILES.RA!", "FGROUPS.RA, FILES.RA and DISKS.DAT were left as they were."},
                {kit::key::enter},
                {"Unable to open /bbs/FILES.RA!", "FGROUPS.RA, FILES.RA and DISKS.DAT were left as they were."}, 0},
       }) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal term;
    for (int k : c.keys) term.key(k);
    kit::Ui ui(term);
    ui.box_attrs = kit::colour_scheme;
    paint(ui);
    const kit::Screen before = ui.screen();
    kit::Screen shown;
    // Each wait overwrites the copy, so what is left is the box as it stood before the key that
    // closed it.
    term.on_wait = [&](const kit::Screen& frame, int) { shown = frame; };
    show_failure(ui, c.text);
    EXPECT_EQ(term.remaining(), 0u);
    EXPECT_EQ(term.beeps(), c.beeps);
    EXPECT_EQ(ui.screen(), before);
    EXPECT_EQ(box_lines(shown), c.lines);
    // Over the screen, not a cleared one: the corners still show it.
    EXPECT_EQ(shown.at(0, 0), before.at(0, 0));
    EXPECT_EQ(shown.at(24, 0), before.at(24, 0));
    // Row 12 is the middle of the 25, and a side frame there shows that the box lies across it.
    EXPECT_NE(shown.row_text(24 / 2).find("\xB3"), std::string::npos);
  }
}

}  // namespace
}  // namespace mount
