// SPDX-License-Identifier: MIT
// Replays what a program wrote to its terminal (a log of `script -O`) into
// libvterm and prints the screen it leaves, one UTF-8 line a row, trailing
// blanks cut. Lets scripts/xterm_check.sh read what a real xterm showed.
//   log_screen LOG [ROWS COLS]      (default 25 80)
// The log's first line is script's own header and is skipped.
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

namespace {

void put_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::cerr << "usage: log_screen LOG [ROWS COLS]\n";
    return 2;
  }
  const int rows = argc == 4 ? std::atoi(argv[2]) : 25;
  const int cols = argc == 4 ? std::atoi(argv[3]) : 80;
  if (rows <= 0 || cols <= 0) {
    std::cerr << "log_screen: bad size\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto header_end = bytes.find('\n');
  bytes.erase(0, header_end == std::string::npos ? bytes.size() : header_end + 1);

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(rows, cols), vterm_free);
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt.get(), bytes.data(), bytes.size());

  std::string out;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      if (cell.chars[0] == 0 && cell.width == 0) continue;  // right half of a wide glyph
      if (cell.chars[0] == 0) line += ' ';
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) put_utf8(line, cell.chars[i]);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  std::cout << out;
  return 0;
}
