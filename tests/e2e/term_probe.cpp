// SPDX-License-Identifier: MIT
// A small program on the ncurses backend for the end-to-end tests: a
// backdrop, a framed window with text in several attributes and code page
// 437 glyphs, and a status row that names the last event:
//   "#n key=K at=R,C[ mouse] #n."
// The count comes again last so that a test can tell the row is complete:
// a frame can reach the terminal in several pieces.
//   q        quit (status 0)
//   c        show / hide the cursor
//   b        beep
//   s        suspend, wait for a line on stdin, resume
//   w        "work" for 300 ms (the stand-in for a file being written),
//            then create work.done in the current directory
//   p        draw the 16 PC colours on row 1 as foregrounds (on blue) and
//            the 8 backgrounds on row 2 (under blue)
//   !        abort()            %   write through a null pointer
//   anything else is only reported
#include <chrono>
#include <cstdlib>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "kit/term/ncurses_terminal.h"
#include "kit/terminal_settings.h"
#include "kit/ui.h"
#include "kit/window.h"

namespace {

using kit::Rect;

// A real fault, which the sanitizer builds must not catch first. The
// pointer is read at run time, so the compiler cannot drop the store.
int* volatile g_nowhere = nullptr;
__attribute__((no_sanitize("address", "undefined"), noinline)) void write_nowhere() { *g_nowhere = 1; }

class Probe {
 public:
  explicit Probe(kit::Ui& ui) : ui_(ui) { draw(); }

  void draw() {
    window_.reset();
    kit::Screen& s = ui_.screen();
    s.fill(Rect{0, 0, s.rows(), s.cols()}, kit::glyph::light_shade, 0x17);
    s.fill(Rect{0, 0, 1, s.cols()}, ' ', 0x70);
    s.text(0, 1, "Probe", 0x70);
    window_ = std::make_unique<kit::Window>(ui_, Rect{3, 3, 12, 40}, kit::colour_scheme, "Attributes");
    kit::Window& w = *window_;
    w.text(2, 2, "Normal", 0x17);
    w.text(3, 2, "Bright", 0x1F);
    w.text(4, 2, "Reverse", 0x70);
    w.text(5, 2, "Red on cyan", 0x34);
    // Double frame, check mark, arrows, the Enter arrow, a smiley, NUL,
    // a bullet, Esc's glyph and an accented letter.
    w.text(6, 2, std::string("\xC9\xCD\xBB\xFB\x18\x19\x11\xC4\xD9\x01\x00\x07\x1B\x82", 14), 0x1E);
    w.text(7, 2, "Bright white on black", 0x0F);
    status();
  }

  // Returns false when the program should end.
  bool handle(const kit::Event& ev) {
    ++count_;
    if (ev.key == kit::key::resize) {
      ui_.screen() = kit::Screen(ui_.terminal().rows(), ui_.terminal().cols());
      draw();
      return true;
    }
    last_ = ev;
    if (ev.key == 'q') return false;
    if (ev.key == 'c') cursor_on_ = !cursor_on_;
    if (ev.key == 'b') ui_.terminal().beep();
    if (ev.key == 's') suspend();
    if (ev.key == 'w') work();
    if (ev.key == 'p') palette();
    if (ev.key == '!') std::abort();
    if (ev.key == '%') write_nowhere();
    status();
    return true;
  }

 private:
  void status() {
    kit::Screen& s = ui_.screen();
    const int row = s.last_row();
    s.fill(Rect{row, 0, 1, s.cols()}, ' ', 0x70);
    const std::string text = "#" + std::to_string(count_) + " key=" + std::to_string(last_.key) +
                             " at=" + std::to_string(last_.row) + "," + std::to_string(last_.col) +
                             (last_.from_mouse ? " mouse" : "") + " #" + std::to_string(count_) + ".";
    s.text(row, 1, text, 0x70);
    const std::string size = std::to_string(s.cols()) + "x" + std::to_string(s.rows());
    s.text(row, s.cols() - 1 - static_cast<int>(size.size()), size, 0x70);
    if (cursor_on_ && window_)
      s.show_cursor_at(window_->rect().top + 9, window_->rect().left + 2);
    else
      s.hide_cursor();
  }

  void palette() {
    kit::Screen& s = ui_.screen();
    for (int n = 0; n < 16; ++n) s.put(1, n, static_cast<std::uint8_t>('A' + n), static_cast<std::uint8_t>(0x10 | n));
    for (int n = 0; n < 8; ++n) s.put(2, n, static_cast<std::uint8_t>('a' + n), static_cast<std::uint8_t>(n << 4 | 0x01));
  }

  void work() {
    ui_.screen().text(1, 0, "Working", 0x70);
    ui_.refresh();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ofstream("work.done") << "done\n";
  }

  void suspend() {
    ui_.terminal().suspend();
    std::cout << "Suspended. Press Enter." << std::endl;
    std::string line;
    std::getline(std::cin, line);
    ui_.terminal().resume();
  }

  kit::Ui& ui_;
  std::unique_ptr<kit::Window> window_;
  kit::Event last_;
  int count_ = 0;
  bool cursor_on_ = false;
};

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  try {
    kit::term::NcursesTerminal terminal(kit::process_terminal_settings());
    kit::Ui ui(terminal);
    Probe probe(ui);
    for (;;) {
      ui.refresh();
      if (!probe.handle(terminal.next_event())) break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "term_probe: %s\n", e.what());
    return 1;
  }
  return 0;
}
