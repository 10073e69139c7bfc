// SPDX-License-Identifier: MIT
// End-to-end harness: runs a real program on a pseudo-terminal and reads its
// screen back through libvterm, cell by cell.
//
//   e2e::Program p{{"/path/to/varnel"}};
//   p.env["RA"] = dir;                      // TERM=xterm-256color and
//   e2e::PtyTerm t(p);                      // LANG=C.UTF-8 unless set here
//   ASSERT_TRUE(t.wait_for_text(24, 1, "<F10=Menu>"));
//   t.send(e2e::keys::alt('g'));
//   ASSERT_TRUE(t.wait_for_text(1, 2, "Select"));
//   t.wait_stable();                        // the rest of the frame
//   EXPECT_EQ(t.cell(0, 0).attr(), 0x70);
//   t.send(e2e::keys::esc);
//   EXPECT_EQ(t.wait_exit(), 0);
//
// Wait for the final state, not the first sign of change: a frame reaches
// the terminal in several pieces (the tty splits writes at control bytes),
// so a marker can show before the rest. Wait for the last thing the frame
// draws, or for a marker and then wait_stable(). Wait for the first frame
// before typing: until the program sets raw mode the pty echoes. Send
// Alt+key in one write; after a lone Esc wait for its effect.
//
// Rows and columns count from 0, as in kit::Screen. Every wait has a
// deadline and returns false (or nullopt) when it passes; nothing sleeps
// longer than the poll slice. The child is killed (SIGKILL, by pid) if it
// is still running when the PtyTerm goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Default deadline of every wait: generous for a loaded CI machine, never
// reached when the program behaves.
constexpr Millis kTimeout = 5000ms;

struct Program {
  std::vector<std::string> argv;
  // Added to (or, with nullopt, removed from) the child's environment. The
  // child inherits ours without LINES, COLUMNS, LC_ALL, LC_CTYPE, NO_COLOR,
  // ESCDELAY, VMOUSE, RA and TMUX, and with TERM=xterm-256color and
  // LANG=C.UTF-8; entries here override all of that.
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;  // empty: ours
  int rows = 25, cols = 80;
};

// One screen cell as the emulator holds it.
struct Cell {
  std::u32string chars;  // code points; empty for a never-written cell
  int width = 1;
  bool fg_default = true, bg_default = true;
  int fg_index = -1, bg_index = -1;  // palette index, -1 for default or RGB
  bool bold = false, reverse = false, underline = false, blink = false;

  // The first code point, a space for an empty cell.
  char32_t ch() const { return chars.empty() ? U' ' : chars[0]; }
  // The code page 437 byte that shows as ch() (DEC line drawing included),
  // or -1.
  int cp437() const;
  // PC colour (0..15) of the palette index (the terminal's 16 colours or
  // the 256-colour entries nearest the VGA's), or -1 for default or RGB.
  int pc_fg() const;
  int pc_bg() const;
  // Best guess of the PC attribute byte that was drawn: default colours
  // count as light grey on black, bold on a dark colour as its bright
  // form, and reverse swaps the two.
  int attr() const;
};

struct CursorState {
  int row = 0, col = 0;
  bool visible = true;
};

// Byte sequences as terminals send them.
namespace keys {
inline constexpr std::string_view esc = "\x1b", enter = "\r", tab = "\t", backspace = "\x7f";
std::string alt(char c);  // Esc and the key in one write
std::string ctrl(char c); // Ctrl+letter as its control byte

// xterm and most emulators (application cursor mode, which ncurses sets).
namespace xterm {
inline constexpr std::string_view up = "\x1bOA", down = "\x1bOB", right = "\x1bOC", left = "\x1bOD";
inline constexpr std::string_view home = "\x1bOH", end = "\x1bOF";
inline constexpr std::string_view page_up = "\x1b[5~", page_down = "\x1b[6~";
inline constexpr std::string_view insert = "\x1b[2~", del = "\x1b[3~";
inline constexpr std::string_view shift_tab = "\x1b[Z";
inline constexpr std::string_view ctrl_left = "\x1b[1;5D", ctrl_right = "\x1b[1;5C", ctrl_end = "\x1b[1;5F";
std::string f(int n);  // F1..F12
}  // namespace xterm
// The Linux console.
namespace linux_console {
inline constexpr std::string_view up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
inline constexpr std::string_view home = "\x1b[1~", end = "\x1b[4~";
inline constexpr std::string_view page_up = "\x1b[5~", page_down = "\x1b[6~";
inline constexpr std::string_view shift_tab = "\x1b[Z";
std::string f(int n);  // F1..F5 as ESC [[A.., the rest as xterm's
}  // namespace linux_console
// tmux (and screen) towards the program inside.
namespace tmux {
inline constexpr std::string_view up = "\x1bOA", down = "\x1bOB", right = "\x1bOC", left = "\x1bOD";
inline constexpr std::string_view home = "\x1b[1~", end = "\x1b[4~";
inline constexpr std::string_view page_up = "\x1b[5~", page_down = "\x1b[6~";
inline constexpr std::string_view shift_tab = "\x1b[Z";
inline constexpr std::string_view ctrl_left = "\x1b[1;5D", ctrl_right = "\x1b[1;5C", ctrl_end = "\x1b[1;5F";
}  // namespace tmux
// rxvt's own forms.
namespace rxvt {
inline constexpr std::string_view home = "\x1b[7~", end = "\x1b[8~";
inline constexpr std::string_view ctrl_left = "\x1bOd", ctrl_right = "\x1bOc", ctrl_end = "\x1b[8^";
std::string f(int n);  // F1..F4 as ESC [11~..
}  // namespace rxvt

// Mouse reports; row and col count from 0, button 1 is left, 3 right.
std::string sgr_mouse(int button, int row, int col, bool pressed);
std::string x10_mouse(int button, int row, int col, bool pressed);
}  // namespace keys

class PtyTerm {
 public:
  // Starts the program; throws std::runtime_error when it cannot.
  explicit PtyTerm(const Program& program);
  ~PtyTerm();
  PtyTerm(const PtyTerm&) = delete;
  PtyTerm& operator=(const PtyTerm&) = delete;

  // --- input ---
  void send(std::string_view bytes);
  // Press and release at (row, col) in the encoding the program asked for
  // (SGR after ESC[?1006h, X10 otherwise).
  void click(int row, int col, int button = 1);
  // Through libvterm's encoder (follows the program's cursor-key mode):
  // VTERM_KEY_* and VTERM_MOD_* from <vterm.h>.
  void key(int vterm_key, int vterm_mod = 0);
  void unichar(char32_t c, int vterm_mod = 0);
  // Resizes the emulator and the pty; the kernel sends SIGWINCH.
  void resize(int rows, int cols);
  // Sends a signal to the program (by its pid).
  void signal(int sig);
  // Closes our side of the pty, as a terminal window that goes away does:
  // the kernel hangs up the program's terminal. Nothing can be sent or
  // read afterwards; wait_exit still reaps the program.
  void hang_up();

  // --- waiting ---
  // Reads whatever arrives within `timeout`; false once the program's side
  // of the pty has closed.
  bool pump(Millis timeout);
  bool wait_for(const std::function<bool()>& done, Millis timeout = kTimeout);
  // `text` (UTF-8) at (row, col), or anywhere on the screen.
  bool wait_for_text(int row, int col, std::string_view text, Millis timeout = kTimeout);
  bool wait_for_text(std::string_view text, Millis timeout = kTimeout);
  // Returns once nothing has arrived for `quiet` (true), or at the deadline.
  bool wait_stable(Millis quiet = 60ms, Millis timeout = kTimeout);
  // The wait status (as waitpid gives it) once the program has ended and
  // its last output is read; nullopt at the deadline.
  std::optional<int> wait_exit(Millis timeout = kTimeout);
  // Exit code of a normal exit, -1 for a death by signal, nullopt while
  // running.
  std::optional<int> exit_code(Millis timeout = kTimeout);
  // As wait_exit, reading nothing the program writes meanwhile: a terminal
  // nobody reads, whose output fills up and then blocks the program.
  std::optional<int> wait_exit_unread(Millis timeout = kTimeout);

  // --- reading ---
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  pid_t pid() const { return pid_; }
  Cell cell(int row, int col) const;
  // UTF-8 text of a row (trailing blanks kept), of `width` cells from col,
  // and of the whole screen (rows joined by '\n').
  std::string row_text(int row) const;
  std::string text_at(int row, int col, int width) const;
  std::string screen_text() const;
  // The row as code page 437 bytes ('?' where no byte shows that way).
  std::string row_cp437(int row) const;
  CursorState cursor() const;
  // The pty's line discipline as the program left it: canonical input and
  // echo, as a shell wants it.
  bool cooked() const;
  bool alt_screen() const { return alt_screen_; }
  int bells() const { return bells_; }
  // Everything the program wrote, and the offset to count from.
  const std::string& raw_output() const { return raw_; }
  // Bytes the program has written that nobody has read yet (as far as the
  // pty's master counts them).
  std::size_t unread() const;
  std::size_t output_size() const { return raw_.size(); }
  // Last state the program set for DEC private mode n (ESC[?n h / l, also
  // inside multi-parameter forms, which libvterm 0.1.4 half-ignores):
  // 1 set, 0 reset, -1 never touched.
  int dec_mode(int n) const;
  // The screen with a hex attribute grid, for failure messages.
  std::string dump() const;

 private:
  friend struct Callbacks;
  void write_all(std::string_view bytes);
  void reap_if_done();

  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool eof_ = false;
  bool alt_screen_ = false;
  bool cursor_visible_ = true;
  int bells_ = 0;
  std::string raw_;
  std::string held_;  // the start of a UTF-8 character the next read completes
};

}  // namespace e2e
