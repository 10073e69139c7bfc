// SPDX-License-Identifier: MIT
#include "kit/term/ncurses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cp437/cp437.h"

// term.h defines a macro for every capability; the few that clash with our
// names go.
#undef lines
#undef columns

namespace kit::term {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// curses' (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<short, 8> kPcToCurses{0, 4, 2, 6, 1, 5, 3, 7};

// Arms of the box-drawing characters 0xB3..0xDA, as up/down/left/right
// bits. Double lines become single ones on the alternate character set.
constexpr unsigned kUp = 1, kDown = 2, kLeft = 4, kRight = 8;
constexpr std::array<unsigned, 0xDA - 0xB3 + 1> kBoxArms{
    kUp | kDown,           kUp | kDown | kLeft,   kUp | kDown | kLeft,   kUp | kDown | kLeft,   // B3-B6
    kDown | kLeft,         kDown | kLeft,         kUp | kDown | kLeft,   kUp | kDown,           // B7-BA
    kDown | kLeft,         kUp | kLeft,           kUp | kLeft,           kUp | kLeft,           // BB-BE
    kDown | kLeft,         kUp | kRight,          kUp | kLeft | kRight,  kDown | kLeft | kRight,  // BF-C2
    kUp | kDown | kRight,  kLeft | kRight,        0xF,                   kUp | kDown | kRight,  // C3-C6
    kUp | kDown | kRight,  kUp | kRight,          kDown | kRight,        kUp | kLeft | kRight,  // C7-CA
    kDown | kLeft | kRight, kUp | kDown | kRight, kLeft | kRight,        0xF,                   // CB-CE
    kUp | kLeft | kRight,  kUp | kLeft | kRight,  kDown | kLeft | kRight, kDown | kLeft | kRight,  // CF-D2
    kUp | kRight,          kUp | kRight,          kDown | kRight,        kDown | kRight,        // D3-D6
    0xF,                   0xF,                   kUp | kLeft,           kDown | kRight,        // D7-DA
};

chtype acs_for_arms(unsigned arms) {
  switch (arms) {
    case kUp | kDown: return ACS_VLINE;
    case kLeft | kRight: return ACS_HLINE;
    case kDown | kRight: return ACS_ULCORNER;
    case kDown | kLeft: return ACS_URCORNER;
    case kUp | kRight: return ACS_LLCORNER;
    case kUp | kLeft: return ACS_LRCORNER;
    case kUp | kDown | kRight: return ACS_LTEE;
    case kUp | kDown | kLeft: return ACS_RTEE;
    case kDown | kLeft | kRight: return ACS_TTEE;
    case kUp | kLeft | kRight: return ACS_BTEE;
    default: return ACS_PLUS;
  }
}

// Accented letters and symbols 0x80..0xAF as the ASCII letter they rest on.
constexpr char kHighLookAlike[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>";
static_assert(sizeof kHighLookAlike - 1 == 0xB0 - 0x80);

// A code page 437 byte as a single-byte curses character: the alternate
// character set for lines, blocks and arrows, ASCII look-alikes for the
// rest. Control bytes never reach the terminal as themselves.
chtype narrow_glyph(std::uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return b;
  if (b >= 0xB3 && b <= 0xDA) return acs_for_arms(kBoxArms[b - 0xB3]);
  switch (b) {
    case 0x00: case 0xFF: return ' ';
    case 0xB0: case 0xB1: return ACS_CKBOARD;
    case 0xB2: return ACS_BOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
    case 0x18: return ACS_UARROW;
    case 0x19: return ACS_DARROW;
    case 0x1A: return ACS_RARROW;
    case 0x1B: return ACS_LARROW;
    case 0x10: return '>';
    case 0x11: return '<';
    case 0x1E: return '^';
    case 0x1F: return 'v';
    case 0x12: case 0x1D: return '|';
    case 0x04: return ACS_DIAMOND;
    case 0x07: case 0x09: case 0xF9: case 0xFA: case 0xFE: return ACS_BULLET;
    case 0x0F: return '*';
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0xE1: return 'B';
    case 0xE6: return 'u';
    case 0xF6: return '/';
    case 0xF7: return '~';
    case 0xF0: return '=';
    case 0xFB: return 'v';
    case 0xFD: return '2';
    default: break;
  }
  if (b >= 0x80 && b < 0xB0) return static_cast<unsigned char>(kHighLookAlike[b - 0x80]);
  return '?';
}

// Private key codes for sequences the terminfo entry lacks. Above KEY_MAX
// and the codes ncurses hands out for extended capabilities.
constexpr int kPrivateBase = 0x2001;

// Signals that end the program leave the terminal restored. While the
// program waits for a key the handler does it at once; at any other time
// (writing a file, say) it only notes the signal, which ends the program at
// the next wait, so a write in progress completes.
volatile sig_atomic_t g_waiting = 0;
volatile sig_atomic_t g_pending = 0;
constexpr std::array<int, 3> kEndingSignals{SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void end_by_signal(int sig) {
  endwin();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void on_ending_signal(int sig) {
  if (g_waiting) end_by_signal(sig);
  g_pending = sig;
}

void end_if_signalled() {
  if (g_pending) end_by_signal(g_pending);
}

// How long a wait for a key goes before it looks at the terminal itself.
constexpr int kSizeCheckMs = 250;

// Whether the input has ended for good: hung up, or readable with nothing
// to read.
bool terminal_gone() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  int pending = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &pending) != 0 || pending == 0;
}

// ncurses notes SIGWINCH in a flag that it reads before it blocks for a
// key, so a resize whose signal lands in between would wait for the next
// key. Looking at the size before each wait, and whenever a wait times
// out, catches it; resizeterm queues KEY_RESIZE.
void catch_up_on_size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS))
    resizeterm(ws.ws_row, ws.ws_col);
}

bool cap_string(const char* name, const char** out) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return false;
  *out = s;
  return true;
}

}  // namespace

struct NcursesTerminal::State {
  SCREEN* screen = nullptr;
  bool utf8 = false;
  bool colour = false;
  bool many_colours = false;  // bright foregrounds as colours 8..15
  bool mouse = false;
  bool default_pair0 = false;  // pair 0 is the terminal's own colours
  std::array<std::optional<std::pair<attr_t, short>>, 256> attrs{};
  std::vector<short> pair_of;  // curses (fg, bg) -> pair, 0 when not yet made
  short next_pair = 1;
  std::array<bool, 256> wide_ok{};  // the glyph takes exactly one column

  std::optional<Screen> shown;  // what the terminal shows, if known
  int cursor_state = -1;        // last curs_set value

  // Key codes that mean one of our named keys (extended capabilities and
  // our own definitions).
  std::vector<std::pair<int, int>> extra_keys;
  int next_private = kPrivateBase;

  std::array<struct sigaction, kEndingSignals.size()> old_actions{};
  std::array<bool, kEndingSignals.size()> installed{};

  std::pair<attr_t, short> curses_attr(std::uint8_t a);
  short pair_for(short fg, short bg);
  void draw(int r, int c, const Cell& cell);
  void setup_keys();
  void add_key(const char* seq, int named);
  int named_key(int code) const;
  void forget_shown() { shown.reset(); }
};

std::pair<attr_t, short> NcursesTerminal::State::curses_attr(std::uint8_t a) {
  if (attrs[a]) return *attrs[a];
  const int fg = a & 0x0F, bg = (a >> 4) & 0x07;
  std::pair<attr_t, short> result{A_NORMAL, 0};
  if (!colour) {
    // Light backgrounds (menus, status line, selections) show reversed,
    // bright text bold.
    if (bg == 2 || bg == 3 || bg == 7) result.first |= A_REVERSE;
    if (fg & 0x08) result.first |= A_BOLD;
  } else {
    short cfg = kPcToCurses[fg & 7];
    if (fg & 0x08) {
      if (many_colours)
        cfg = static_cast<short>(cfg + 8);
      else
        result.first |= A_BOLD;
    }
    result.second = pair_for(cfg, kPcToCurses[static_cast<std::size_t>(bg)]);
  }
  attrs[a] = result;
  return result;
}

short NcursesTerminal::State::pair_for(short fg, short bg) {
  // Pair 0 is grey on black unless it stands for the terminal's defaults.
  if (!default_pair0 && fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
  const std::size_t key = static_cast<std::size_t>(fg) * 8 + static_cast<std::size_t>(bg);
  if (pair_of.size() <= key) pair_of.resize(16 * 8, 0);
  if (pair_of[key] == 0) {
    if (next_pair >= COLOR_PAIRS) return 0;
    init_pair(next_pair, fg, bg);
    pair_of[key] = next_pair++;
  }
  return pair_of[key];
}

void NcursesTerminal::State::draw(int r, int c, const Cell& cell) {
  const auto [a, pair] = curses_attr(cell.attr);
  if (utf8 && wide_ok[cell.ch]) {
    const wchar_t wc[2] = {static_cast<wchar_t>(cp437::to_unicode(cell.ch)), L'\0'};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvwadd_wch(stdscr, r, c, &cc);
  } else {
    // The bottom-right cell reports ERR because the cursor cannot move on,
    // but the character is stored.
    mvwaddch(stdscr, r, c, narrow_glyph(cell.ch) | a | COLOR_PAIR(pair));
  }
}

void NcursesTerminal::State::add_key(const char* seq, int named) {
  const int code = key_defined(seq);
  if (code > 0) {
    extra_keys.emplace_back(code, named);
  } else if (code == 0) {
    // A sequence that clashes with a defined one (a prefix of it, say) is
    // left alone: key_defined answers -1.
    const int mine = next_private++;
    if (define_key(seq, mine) == OK) extra_keys.emplace_back(mine, named);
  }
}

void NcursesTerminal::State::setup_keys() {
  // Ctrl+Left/Right/End have no fixed key codes: they are extended
  // capabilities whose codes depend on TERM, and many entries lack them.
  struct Extended {
    const char* cap;
    int named;
    std::array<const char*, 4> fallbacks;
  };
  const std::array<Extended, 3> extended{{
      {"kLFT5", key::ctrl_left, {"\033[1;5D", "\033O5D", "\033Od", "\033[5D"}},
      {"kRIT5", key::ctrl_right, {"\033[1;5C", "\033O5C", "\033Oc", "\033[5C"}},
      {"kEND5", key::ctrl_end, {"\033[1;5F", "\033O5F", "\033[8^", "\033[4;5~"}},
  }};
  for (const Extended& e : extended) {
    const char* s = nullptr;
    if (cap_string(e.cap, &s)) add_key(s, e.named);
    for (const char* f : e.fallbacks) add_key(f, e.named);
  }
  // What xterm, the Linux console, tmux, screen and rxvt send, whatever
  // TERM claims. A sequence the entry binds to a code we do not know (TERM=
  // linux has ESC [Z as kcbt2, say) is taught its meaning too.
  struct Plain {
    const char* seq;
    int named;
  };
  static constexpr Plain plain[] = {
      {"\033[1~", key::home},  {"\033[H", key::home},  {"\033OH", key::home},     {"\033[7~", key::home},
      {"\033[4~", key::end},   {"\033[F", key::end},   {"\033OF", key::end},      {"\033[8~", key::end},
      {"\033[5~", key::page_up}, {"\033[6~", key::page_down}, {"\033[2~", key::insert}, {"\033[3~", key::del},
      {"\033[Z", key::shift_tab}, {"\033OM", key::enter},
      {"\033[A", key::up},     {"\033[B", key::down},  {"\033[C", key::right},    {"\033[D", key::left},
      {"\033OA", key::up},     {"\033OB", key::down},  {"\033OC", key::right},    {"\033OD", key::left},
      {"\033OP", key::f1},     {"\033OQ", key::f2},    {"\033OR", key::f1 + 2},   {"\033OS", key::f1 + 3},
      {"\033[11~", key::f1},   {"\033[12~", key::f2},  {"\033[13~", key::f1 + 2}, {"\033[14~", key::f1 + 3},
      {"\033[[A", key::f1},    {"\033[[B", key::f2},   {"\033[[C", key::f1 + 2},  {"\033[[D", key::f1 + 3},
      {"\033[[E", key::f1 + 4}, {"\033[15~", key::f1 + 4}, {"\033[17~", key::f1 + 5}, {"\033[18~", key::f1 + 6},
      {"\033[19~", key::f1 + 7}, {"\033[20~", key::f9},  {"\033[21~", key::alt_tap},
  };
  for (const Plain& p : plain) {
    const int code = key_defined(p.seq);
    if (code == 0 || (code > 0 && named_key(code) == 0)) add_key(p.seq, p.named);
  }
}

int NcursesTerminal::State::named_key(int code) const {
  switch (code) {
    case KEY_UP: return key::up;
    case KEY_DOWN: return key::down;
    case KEY_LEFT: return key::left;
    case KEY_RIGHT: return key::right;
    case KEY_HOME: case KEY_A1: return key::home;
    case KEY_END: case KEY_C1: return key::end;
    case KEY_PPAGE: case KEY_A3: return key::page_up;
    case KEY_NPAGE: case KEY_C3: return key::page_down;
    case KEY_IC: return key::insert;
    case KEY_DC: return key::del;
    case KEY_BTAB: return key::shift_tab;
    case KEY_ENTER: return key::enter;
    case KEY_BACKSPACE: return key::backspace;
    case KEY_F(10): return key::alt_tap;
    default: break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(12)) return key::f1 + (code - KEY_F(1));
  for (const auto& [c, named] : extra_keys)
    if (c == code) return named;
  return 0;
}

NcursesTerminal::NcursesTerminal() : state_(std::make_unique<State>()) {
  State& s = *state_;
  const char* codeset = nl_langinfo(CODESET);
  s.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

  // Installed before newterm so that ncurses keeps its own hands off them.
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction old {};
    sigaction(kEndingSignals[i], nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started with nohup or the like
    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // file writes in progress carry on
    sigaction(kEndingSignals[i], &sa, &s.old_actions[i]);
    s.installed[i] = true;
  }

  s.screen = newterm(nullptr, stdout, stdin);
  // A terminal that cannot put the cursor where it is told (TERM=dumb, say)
  // would show the screens as one scrolling line of debris.
  const char* cup = nullptr;
  if (s.screen == nullptr || !cap_string("cup", &cup)) {
    if (s.screen != nullptr) {
      endwin();
      delscreen(s.screen);
    }
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      if (s.installed[i]) sigaction(kEndingSignals[i], &s.old_actions[i], nullptr);
    const char* t = std::getenv("TERM");
    throw std::runtime_error(std::string("Cannot use the terminal (TERM=") + (t ? t : "") + ")");
  }
  set_term(s.screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);

  // Until it has once been through endwin and back, ncurses flushes its
  // output after every cursor move (meant for programs that use terminfo
  // alone), so each frame would reach the terminal as dozens of small
  // writes. One round trip now, before anything is drawn, and a frame goes
  // out whole. Before start_color, or coming back would reset the
  // terminal's palette.
  def_prog_mode();
  endwin();
  doupdate();

  const char* no_colour = std::getenv("NO_COLOR");
  s.colour = has_colors() && (no_colour == nullptr || *no_colour == '\0');
  if (s.colour) {
    start_color();
    s.many_colours = COLORS >= 16;
    // ncurses goes back to pair 0 after every update. As the terminal's
    // own colours that costs one short sequence instead of two colour
    // settings; every cell still names its colours. Only where there are
    // pairs to spare for grey on black.
    s.default_pair0 = COLOR_PAIRS > 16 * 8 && use_default_colors() == OK;
  }
  for (int b = 0; b < 256; ++b) {
    const auto wc = static_cast<wchar_t>(cp437::to_unicode(static_cast<std::uint8_t>(b)));
    s.wide_ok[static_cast<std::size_t>(b)] = wcwidth(wc) == 1;
  }

  const char* vmouse = std::getenv("VMOUSE");
  if (vmouse == nullptr || std::strcmp(vmouse, "NO") != 0) {
    // Presses are asked for so that the terminal reports releases with
    // their button; only the release acts.
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED, nullptr);
    mouseinterval(0);
    s.mouse = true;
  }
  s.setup_keys();
  leaveok(stdscr, TRUE);
}

NcursesTerminal::~NcursesTerminal() {
  State& s = *state_;
  endwin();
  delscreen(s.screen);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    if (s.installed[i]) sigaction(kEndingSignals[i], &s.old_actions[i], nullptr);
}

int NcursesTerminal::rows() const { return LINES; }
int NcursesTerminal::cols() const { return COLS; }
bool NcursesTerminal::colour() const { return state_->colour; }

void NcursesTerminal::present(const Screen& screen) {
  end_if_signalled();
  State& s = *state_;
  const int rows = std::min(screen.rows(), LINES);
  const int cols = std::min(screen.cols(), COLS);
  const bool all = !s.shown || s.shown->rows() != screen.rows() || s.shown->cols() != screen.cols();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const Cell cell = screen.at(r, c);
      if (all || s.shown->at(r, c) != cell) s.draw(r, c, cell);
    }
  s.shown = screen;

  const Cursor& cur = screen.cursor;
  const bool visible = cur.visible && cur.row >= 0 && cur.row < LINES && cur.col >= 0 && cur.col < COLS;
  if (visible) {
    leaveok(stdscr, FALSE);
    wmove(stdscr, cur.row, cur.col);
  } else {
    leaveok(stdscr, TRUE);
  }
  const int want = visible ? 1 : 0;
  if (want != s.cursor_state) {
    curs_set(want);
    s.cursor_state = want;
  }
  wnoutrefresh(stdscr);
  doupdate();
  end_if_signalled();
}

Event NcursesTerminal::next_event() {
  State& s = *state_;
  for (;;) {
    end_if_signalled();
    catch_up_on_size();
    wint_t wch = 0;
    wtimeout(stdscr, kSizeCheckMs);
    errno = 0;
    g_waiting = 1;
    const int kind = wget_wch(stdscr, &wch);
    const int read_error = errno;
    g_waiting = 0;
    end_if_signalled();
    if (kind == ERR) {
      if (read_error == EINTR) continue;
      // Once the terminal has gone every read fails at once. Nothing can be
      // shown or typed any more, so the program ends as the hang-up signal
      // would end it, even where that signal is ignored.
      if (terminal_gone()) end_by_signal(SIGHUP);
      // The wait timed out: a resize may have slipped past ncurses.
      catch_up_on_size();
      continue;
    }

    if (kind == KEY_CODE_YES) {
      const int code = static_cast<int>(wch);
      if (code == KEY_RESIZE) {
        // Everything is drawn again: the terminal may have lost it.
        werase(stdscr);
        clearok(curscr, TRUE);
        s.forget_shown();
        return Event::of_key(key::resize);
      }
      if (code == KEY_MOUSE) {
        MEVENT me{};
        if (getmouse(&me) != OK) {
          if (s.mouse) continue;
          // A report with the mouse off (VMOUSE=NO): ncurses took only its
          // start, so drop the rest of an SGR report rather than let it
          // arrive as typing.
          nodelay(stdscr, TRUE);
          wint_t t = 0;
          while (wget_wch(stdscr, &t) == OK && t != 'M' && t != 'm') {
          }
          nodelay(stdscr, FALSE);
          continue;
        }
        if (me.bstate & BUTTON1_RELEASED) return Event::left_click(me.y, me.x);
        if (me.bstate & BUTTON3_RELEASED) return Event::right_click(me.y, me.x);
        continue;  // presses do nothing
      }
      if (const int k = s.named_key(code)) return Event::of_key(k);
      continue;
    }

    const auto ch = static_cast<char32_t>(wch);
    if (ch == 27) {
      // Alt+key arrives as Esc and the key together; ncurses has already
      // waited ESCDELAY for the rest, so whatever follows is there now.
      wint_t next = 0;
      nodelay(stdscr, TRUE);
      const int next_kind = wget_wch(stdscr, &next);
      if (next_kind == OK && (next == '[' || next == 'O')) {
        // An escape sequence ncurses does not know: swallow it whole so that
        // its tail does not arrive as typing.
        wint_t t = 0;
        bool ended = false;
        while (wget_wch(stdscr, &t) == OK) {
          if (next == 'O' || (t >= 0x40 && t <= 0x7E)) {
            ended = true;
            break;
          }
        }
        nodelay(stdscr, FALSE);
        if (ended || next == '[') continue;
        return Event::of_key(key::alt('o'));  // Alt+Shift+O alone
      }
      nodelay(stdscr, FALSE);
      if (next_kind == ERR) return Event::of_key(key::esc);
      if (next_kind == OK && next < 0x80 &&
          ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9')))
        return Event::of_key(key::alt(static_cast<char>(next)));
      // Alt with any other character has no meaning here; dropping it keeps
      // a slip of the finger from acting as Esc.
      if (next_kind == OK && next >= 0x20 && next != 0x7F) continue;
      if (next_kind == KEY_CODE_YES)
        ungetch(static_cast<int>(next));
      else
        unget_wch(static_cast<wchar_t>(next));
      return Event::of_key(key::esc);
    }
    if (ch == '\r' || ch == '\n') return Event::of_key(key::enter);
    if (ch == 127 || ch == 8) return Event::of_key(key::backspace);
    if (ch == 0) continue;  // Ctrl+Space names nothing
    if (ch < 0x80) return Event::of_key(static_cast<int>(ch));
    // Typed characters come back as their code page 437 byte; those the
    // PC cannot show are dropped.
    for (int b = 0x80; b < 0x100; ++b)
      if (cp437::to_unicode(static_cast<std::uint8_t>(b)) == ch) return Event::of_key(b);
  }
}

void NcursesTerminal::beep() {
  flushinp();
  ::beep();
}

void NcursesTerminal::suspend() {
  def_prog_mode();
  endwin();
}

void NcursesTerminal::resume() {
  State& s = *state_;
  reset_prog_mode();
  // Pick up a resize made meanwhile before drawing a frame at the old size.
  catch_up_on_size();
  clearok(curscr, TRUE);
  s.cursor_state = -1;
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace kit::term
