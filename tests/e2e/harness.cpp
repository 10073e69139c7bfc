// SPDX-License-Identifier: MIT
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "cp437/cp437.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
// Longest sleep in one poll by the waits that read output, so a silent program still has its exit,
// its quiet period and the deadline looked at every 20 ms.
constexpr Millis kSlice = 20ms;

// Palette index 0..7 (curses order) to PC colour and back: the table is
// its own inverse.
constexpr std::array<int, 8> kSwap{0, 4, 2, 6, 1, 5, 3, 7};

// The 256-colour entries nearest to the VGA's 16 colours, as a 256-colour
// terminal is drawn: PC colour n is kVga256[n].
constexpr std::array<int, 16> kVga256{16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

int pc_colour(int index) {
  // The low three bits go through kSwap and bit 3, the bright half, passes unchanged: index 1
  // gives 4, index 9 gives 4 | 8 = 12.
  if (index >= 0 && index <= 15) return kSwap[static_cast<std::size_t>(index & 7)] | (index & 8);
  for (std::size_t pc = 0; pc < kVga256.size(); ++pc)
    if (kVga256[pc] == index) return static_cast<int>(pc);
  // Index -1, which Cell keeps for default and RGB colours, falls through both lookups to here
  // too.
  return -1;
}

// How many bytes at the end of `s` begin a UTF-8 character that is not
// complete yet.
std::size_t incomplete_utf8_tail(std::string_view s) {
  // Three bytes back is enough, since the longest character has four and a whole one needs no
  // waiting. A tail of E2 94 finds the lead at back = 2, needs 3 and returns 2; with E2 94 80 the
  // lead is at back = 3 and the result is 0.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  // Empty input, or three continuation bytes with no lead among them: nothing is held back.
  return 0;
}

std::string utf8_of(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) cp437::append_utf8(out, c);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- Cell

int Cell::cp437() const {
  return cp437::from_unicode(ch());
}

int Cell::pc_fg() const { return fg_default ? -1 : pc_colour(fg_index); }
int Cell::pc_bg() const { return bg_default ? -1 : pc_colour(bg_index); }

int Cell::attr() const {
  int fg = fg_default ? 7 : pc_fg();
  int bg = bg_default ? 0 : pc_bg();
  // Must come before the bold step, which would turn an unknown -1 into 7 and pass it off as a
  // colour.
  if (fg < 0 || bg < 0) return -1;
  // Bold is applied before the swap, so in a reversed cell the brightness travels with the
  // foreground into the high nibble. Bold index 7 on index 1 becomes 15 on 4, which is 0x4F.
  if (bold && fg < 8) fg += 8;
  if (reverse) std::swap(fg, bg);
  return ((bg & 0x0F) << 4) | (fg & 0x0F);
}

// ---------------------------------------------------------------- keys

namespace keys {

std::string alt(char c) { return std::string("\x1b") + c; }
// Keeps the low five bits, so 'a' (0x61) and 'A' (0x41) both give 0x01.
std::string ctrl(char c) { return std::string(1, static_cast<char>(c & 0x1F)); }

namespace {
std::string tilde(int n) { return "\x1b[" + std::to_string(n) + "~"; }
// F5..F12 in the VT220 numbering that xterm, the console and rxvt share.
std::string vt220_f(int n) {
  static constexpr std::array<int, 8> codes{15, 17, 18, 19, 20, 21, 23, 24};
  // The f() functions hand on whatever their own range does not cover, so this check also rejects
  // 0 and negative numbers for them.
  if (n < 5 || n > 12) throw std::invalid_argument("no such function key");
  return tilde(codes[static_cast<std::size_t>(n - 5)]);
}
}  // namespace

namespace xterm {
std::string f(int n) {
  // F1 to F4 end in P, Q, R and S.
  if (n >= 1 && n <= 4) return std::string("\x1bO") + static_cast<char>('P' + n - 1);
  return vt220_f(n);
}
}  // namespace xterm

namespace linux_console {
std::string f(int n) {
  if (n >= 1 && n <= 5) return std::string("\x1b[[") + static_cast<char>('A' + n - 1);
  return vt220_f(n);
}
}  // namespace linux_console

namespace rxvt {
std::string f(int n) {
  // F1 is ESC[11~ and F4 is ESC[14~, just below the 15 that vt220_f gives F5.
  if (n >= 1 && n <= 4) return tilde(10 + n);
  return vt220_f(n);
}
}  // namespace rxvt

// Column goes before row and both count from 1 on the wire. Pressing button 1 at row 4, column 9
// gives ESC[<0;10;5M; the release keeps the button number and only changes the last letter to m.
std::string sgr_mouse(int button, int row, int col, bool pressed) {
  const int b = button == 1 ? 0 : button == 2 ? 1 : 2;
  return "\x1b[<" + std::to_string(b) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) +
         (pressed ? "M" : "m");
}

std::string x10_mouse(int button, int row, int col, bool pressed) {
  // In this encoding a release is always code 3 and does not say which button. Each value is one
  // byte offset by a space (32): pressing button 1 at row 4, column 9 sends bytes 32, 42 and 37
  // after the prefix.
  const int b = pressed ? (button == 1 ? 0 : button == 2 ? 1 : 2) : 3;
  std::string s = "\x1b[M";
  s += static_cast<char>(' ' + b);
  s += static_cast<char>(' ' + col + 1);
  s += static_cast<char>(' ' + row + 1);
  return s;
}

}  // namespace keys

// ---------------------------------------------------------------- PtyTerm

struct Callbacks {
  // libvterm calls this with the bytes a terminal would send back, both encoded keys and replies
  // to queries. This is how key() and unichar() reach the program.
  static void output(const char* s, std::size_t len, void* user) {
    static_cast<PtyTerm*>(user)->write_all(std::string_view(s, len));
  }
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* t = static_cast<PtyTerm*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) t->alt_screen_ = val->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) t->cursor_visible_ = val->boolean != 0;
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<PtyTerm*>(user)->bells_;
    return 1;
  }
  // One table serves every PtyTerm, because the user pointer tells them apart. Being static, it
  // outlives the emulators that refer to it; callbacks not set here stay null.
  static const VTermScreenCallbacks* screen() {
    static const VTermScreenCallbacks cbs = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &Callbacks::settermprop;
      c.bell = &Callbacks::bell;
      return c;
    }();
    return &cbs;
  }
};

PtyTerm::PtyTerm(const Program& program) : rows_(program.rows), cols_(program.cols) {
  // Checked before anything is allocated: the destructor does not run when a constructor throws.
  if (program.argv.empty()) throw std::invalid_argument("no program to run");
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Callbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, Callbacks::screen(), this);
  // Without this libvterm ignores the program's switch to the alternate screen.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  // Everything the child needs is prepared before the fork.
  std::vector<std::string> argv_store = program.argv;
  // These pointers aim into argv_store, which must stay unchanged until execve; the list ends with
  // the null that execve requires.
  std::vector<char*> argv;
  for (std::string& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A map lets later steps replace earlier ones: the inherited variables, then the removals, then
  // TERM and LANG, and last program.env, which therefore wins.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const char* name : {"LINES", "COLUMNS", "LC_ALL", "LC_CTYPE", "NO_COLOR", "ESCDELAY", "VMOUSE", "RA", "TMUX"})
    env.erase(name);
  env["TERM"] = "xterm-256color";
  env["LANG"] = "C.UTF-8";
  for (const auto& [name, value] : program.env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  // Filled completely before any pointer is taken, since a growing vector moves its strings and
  // would leave envp dangling.
  std::vector<std::string> env_store;
  for (const auto& [name, value] : env) env_store.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  // The child gets the slave side as its controlling terminal and as stdin, stdout and stderr,
  // already at the right size, so its error messages also arrive in raw_.
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) {
    // The destructor will not run after this throw, so the emulator is freed by hand.
    vterm_free(vt_);
    throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  }
  // Only the child runs this block. It leaves through _exit so that exit handlers and stdio
  // buffers copied from the test process are not run or flushed a second time.
  if (pid_ == 0) {
    if (!program.cwd.empty() && chdir(program.cwd.c_str()) != 0) {
      std::perror("chdir");
      _exit(126);
    }
    // Returns only on failure. There is no PATH search, so argv[0] has to be a path. A failure
    // does not throw in the parent: it shows as exit code 127, with the message on the emulated
    // screen.
    execve(argv[0], argv.data(), envp.data());
    std::perror("execve");
    _exit(127);
  }
  // Otherwise the child of a later PtyTerm would inherit this master and keep it open, and closing
  // it here would no longer hang up this terminal.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyTerm::~PtyTerm() {
  // An empty status_ means the child has not been reaped, so the pid still belongs to it. Waiting
  // after the kill leaves no zombie behind.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

// A write may take only part of the bytes, so it loops over the rest. After hang_up() the
// descriptor is -1, the write fails and the input is dropped silently.
void PtyTerm::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the program has gone; its exit status tells the rest
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyTerm::send(std::string_view bytes) { write_all(bytes); }

void PtyTerm::click(int row, int col, int button) {
  // Judged from the output read so far, so a mode request still waiting in the pty does not count:
  // wait for the program's first frame before clicking.
  const bool sgr = dec_mode(1006) == 1;
  for (bool pressed : {true, false})
    send(sgr ? keys::sgr_mouse(button, row, col, pressed) : keys::x10_mouse(button, row, col, pressed));
}

void PtyTerm::key(int vterm_key, int vterm_mod) {
  vterm_keyboard_key(vt_, static_cast<VTermKey>(vterm_key), static_cast<VTermModifier>(vterm_mod));
}

void PtyTerm::unichar(char32_t c, int vterm_mod) {
  vterm_keyboard_unichar(vt_, static_cast<uint32_t>(c), static_cast<VTermModifier>(vterm_mod));
}

// rows_ and cols_, the emulator and the pty must agree, as text_at() and dump() walk the screen by
// these fields. No output is read here; the redraw shows up with the next pump.
void PtyTerm::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyTerm::signal(int sig) {
  // A reaped pid may be reused by another process, so nothing is sent once status_ is set.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

void PtyTerm::hang_up() {
  if (master_ >= 0) close(master_);
  // Keeps the destructor from closing the descriptor twice, and makes unread() and cooked() return
  // early.
  master_ = -1;
  eof_ = true;
}

void PtyTerm::reap_if_done() {
  // A child can be reaped only once, so the first status is kept and later calls do not wait
  // again.
  if (status_ || pid_ <= 0) return;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
}

bool PtyTerm::pump(Millis timeout) {
  if (eof_) return false;
  pollfd p{master_, POLLIN, 0};
  const int r = poll(&p, 1, static_cast<int>(timeout.count()));
  // A timeout or an interrupted poll is not the end of the output: true means only that more may
  // come.
  if (r <= 0) return true;
  std::array<char, 8192> buf;
  const ssize_t n = ::read(master_, buf.data(), buf.size());
  if (n > 0) {
    // raw_ takes every byte at once, while held_ feeds the emulator and may lag by up to three
    // bytes. Text searches see the emulator's side, dec_mode() and wait_stable() see raw_.
    raw_.append(buf.data(), static_cast<std::size_t>(n));
    held_.append(buf.data(), static_cast<std::size_t>(n));
    // libvterm 0.1.4 turns a character cut after its second byte into
    // U+FFFD: a character the read cut short waits for the rest.
    const std::size_t keep = incomplete_utf8_tail(held_);
    vterm_input_write(vt_, held_.data(), held_.size() - keep);
    held_.erase(0, held_.size() - keep);
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  eof_ = true;  // EIO: every slave descriptor has closed
  return false;
}

bool PtyTerm::wait_for(const std::function<bool()>& done, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the deadline and before any reading, so a condition that already holds
    // succeeds even with a zero timeout.
    if (done()) return true;
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left <= 0ms) return false;
    if (!pump(std::min(left, kSlice))) {
      // Nothing more will arrive.
      return done();
    }
  }
}

bool PtyTerm::wait_for_text(int row, int col, std::string_view text, Millis timeout) {
  // One cell per code point: count the bytes that do not continue one.
  int width = 0;
  // A box-drawing character of three bytes thus counts as one cell, matching text_at(), which
  // yields one code point per cell.
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++width;
  return wait_for([&] { return text_at(row, col, width) == text; }, timeout);
}

bool PtyTerm::wait_for_text(std::string_view text, Millis timeout) {
  // Rows are joined by newlines, so text that wraps from one row to the next is not found.
  return wait_for([&] { return screen_text().find(text) != std::string::npos; }, timeout);
}

bool PtyTerm::wait_stable(Millis quiet, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  // The quiet period starts at the call, so even a screen that is already still takes the full
  // `quiet` to confirm.
  auto last_change = Clock::now();
  std::size_t seen = raw_.size();
  while (Clock::now() < deadline) {
    // A closed pty counts as stable, since nothing can change the screen any more.
    if (!pump(kSlice)) return true;
    if (raw_.size() != seen) {
      seen = raw_.size();
      last_change = Clock::now();
    } else if (Clock::now() - last_change >= quiet) {
      return true;
    }
  }
  return false;
}

std::optional<int> PtyTerm::wait_exit(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  // Keep reading so that the program never blocks on a full pty.
  while (!status_) {
    reap_if_done();
    if (status_) break;
    if (Clock::now() >= deadline) return std::nullopt;
    if (!pump(kSlice)) {
      // The pty has closed; the exit itself follows at once.
      int st = 0;
      const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
      // Also the path after hang_up(), when pump() returns at once without waiting. Tries are 5 ms
      // apart: 100 ms left allows 21.
      for (int i = 0; i < left.count() / 5 + 1 && !status_; ++i) {
        if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        else poll(nullptr, 0, 5);
      }
      if (!status_) return std::nullopt;
    }
  }
  // Its last output is in the pty until every descriptor has closed.
  const auto drain_until = Clock::now() + 500ms;
  while (!eof_ && Clock::now() < drain_until) pump(kSlice);
  // The drain above is bounded because a descendant that still holds the terminal could keep it
  // open long after the program ended.
  return status_;
}

std::optional<int> PtyTerm::wait_exit_unread(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Reaped before the deadline is looked at, so a program that has already ended is reported
    // even with a zero timeout.
    reap_if_done();
    if (status_) return status_;
    if (Clock::now() >= deadline) return std::nullopt;
    poll(nullptr, 0, 5);
  }
}

std::optional<int> PtyTerm::exit_code(Millis timeout) {
  const std::optional<int> st = wait_exit(timeout);
  if (!st) return std::nullopt;
  return WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
}

Cell PtyTerm::cell(int row, int col) const {
  Cell out;
  VTermScreenCell c{};
  // A position off the screen yields a default Cell: blank, in default colours.
  if (vterm_screen_get_cell(screen_, VTermPos{row, col}, &c) == 0) return out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) out.chars.push_back(c.chars[i]);
  out.width = c.width;
  out.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
  out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  // The default flag is tested first, because a default colour can carry an index as well;
  // fg_index must stay -1 for it.
  if (!out.fg_default && VTERM_COLOR_IS_INDEXED(&c.fg)) out.fg_index = c.fg.indexed.idx;
  if (!out.bg_default && VTERM_COLOR_IS_INDEXED(&c.bg)) out.bg_index = c.bg.indexed.idx;
  out.bold = c.attrs.bold != 0;
  out.reverse = c.attrs.reverse != 0;
  out.underline = c.attrs.underline != 0;
  out.blink = c.attrs.blink != 0;
  return out;
}

// Stops at the right edge, so the result can be shorter than `width`. Only the first code point of
// each cell is taken; combining marks are left out.
std::string PtyTerm::text_at(int row, int col, int width) const {
  std::u32string s;
  for (int c = col; c < col + width && c < cols_; ++c) s.push_back(cell(row, c).ch());
  return utf8_of(s);
}

std::string PtyTerm::row_text(int row) const { return text_at(row, 0, cols_); }

std::string PtyTerm::screen_text() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    if (r > 0) out += '\n';
    out += row_text(r);
  }
  return out;
}

std::string PtyTerm::row_cp437(int row) const {
  std::string out;
  for (int c = 0; c < cols_; ++c) {
    const int b = cell(row, c).cp437();
    // Each cell gives exactly one byte, so an offset in the string is a column.
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::size_t PtyTerm::unread() const {
  int n = 0;
  if (master_ < 0 || ioctl(master_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

bool PtyTerm::cooked() const {
  // The master reports the slave's settings: a pty pair shares them.
  termios t{};
  if (master_ < 0 || tcgetattr(master_, &t) != 0) return false;
  return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

CursorState PtyTerm::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return CursorState{pos.row, pos.col, cursor_visible_};
}

// Scans all the output from the start on each call, and later matches overwrite earlier ones.
// ESC[?1000;1006h yields 1000 and 1006, and sets both.
int PtyTerm::dec_mode(int n) const {
  int state = -1;
  std::size_t at = 0;
  while ((at = raw_.find("\x1b[?", at)) != std::string::npos) {
    std::size_t i = at + 3;
    std::vector<int> params;
    int value = 0;
    bool any = false;
    for (; i < raw_.size(); ++i) {
      const char ch = raw_[i];
      if (ch >= '0' && ch <= '9') {
        value = value * 10 + (ch - '0');
        any = true;
      } else if (ch == ';') {
        params.push_back(value);
        value = 0;
        any = false;
      } else {
        break;
      }
    }
    if (any) params.push_back(value);
    // Sequences with another final byte are skipped, and one cut off at the end of raw_ does not
    // count until its final byte has been read.
    if (i < raw_.size() && (raw_[i] == 'h' || raw_[i] == 'l'))
      for (int p : params)
        if (p == n) state = raw_[i] == 'h' ? 1 : 0;
    // Resumes at the byte that ended the parameters, not after it, as it may be the ESC of the
    // next sequence.
    at = i;
  }
  return state;
}

std::string PtyTerm::dump() const {
  std::string out = "screen " + std::to_string(rows_) + "x" + std::to_string(cols_) + ":\n";
  for (int r = 0; r < rows_; ++r) out += row_text(r) + "\n";
  out += "attributes (PC guess, .. when unknown):\n";
  static constexpr char hex[] = "0123456789ABCDEF";
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      const int a = cell(r, c).attr();
      // Two characters per cell, background digit first, so column c starts at offset 2c of its
      // line.
      out += a < 0 ? std::string("..") : std::string{hex[a >> 4], hex[a & 15]};
    }
    out += "\n";
  }
  const CursorState cur = cursor();
  out += "cursor " + std::to_string(cur.row) + "," + std::to_string(cur.col) + (cur.visible ? " shown" : " hidden") +
         (alt_screen_ ? ", alternate screen" : ", normal screen") + "\n";
  return out;
}

}  // namespace e2e
