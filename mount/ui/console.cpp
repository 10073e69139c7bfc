// SPDX-License-Identifier: MIT
// Failure texts shown as the console would show them.
#include "mount/ui/mount_ui.h"

namespace mount {

void show_console_text(kit::Ui& ui, std::string_view text) {
  kit::Screen& s = ui.screen();
  const kit::Rect whole{0, 0, s.rows(), s.cols()};
  const kit::SavedArea saved(s, whole);
  const std::uint8_t attr = ui.screen_attrs.normal;
  s.fill(whole, ' ', attr);

  int row = 0, col = 0;
  auto new_line = [&] {
    col = 0;
    if (++row < s.rows()) return;
    row = s.rows() - 1;
    for (int r = 0; r < row; ++r)
      for (int c = 0; c < s.cols(); ++c) s.put(r, c, s.at(r + 1, c).ch, s.at(r + 1, c).attr);
    for (int c = 0; c < s.cols(); ++c) s.put(row, c, ' ', attr);
  };
  for (char ch : text) {
    if (ch == '\n') {
      new_line();
      continue;
    }
    // The wrap waits for the next character, so a text that fills a row to its last column and
    // then has a newline moves down one row, not two.
    if (col == s.cols()) new_line();
    s.put(row, col++, static_cast<std::uint8_t>(ch), attr);
  }
  // After a character in the last column col is one past the edge, and the cursor is held back on
  // that column.
  s.show_cursor_at(row, col < s.cols() ? col : s.cols() - 1);
  ui.read_event();
  saved.restore(s);
}

}  // namespace mount
