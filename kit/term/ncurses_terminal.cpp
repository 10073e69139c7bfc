// SPDX-License-Identifier: MIT
#include "kit/term/ncurses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/term/capabilities.h"
#include "kit/term/colour_map.h"
#include "kit/term/glyph_map.h"
#include "kit/term/key_decoder.h"
#include "signals/signals.h"

namespace kit::term {
namespace {

// Whether the meta modes were set, to be put back on every way out.
bool g_meta = false;

// A sequence of the terminal's own through curses: putp writes through
// stdio, which goes out at once here (curses' own output is flushed after
// every update).
void send_sequence(const char* s) {
  putp(s);
  std::fflush(stdout);
}

// Meta modes as they were, then curses gives the terminal back.
void leave_curses() {
  if (g_meta) send_sequence(kMetaAsBefore);
  endwin();
}

// The terminal given back, then the end the signal asks for.
[[noreturn]] void leave_and_end_by(int sig) {
  {
    const signals::Writing writing;
    leave_curses();
  }
  signals::forget_give_back();
  signals::end_by_signal(sig);
}

// Ending signals are only noted by their handler; the wait for a key (and
// each frame shown) ends the program here, with the terminal restored, so
// that a file write in progress completes.
void end_if_signalled() {
  if (const int sig = signals::held_ending_signal()) leave_and_end_by(sig);
}

// How long a wait for a key goes before it looks at the terminal itself.
constexpr int kSizeCheckMs = 250;
// Resizes closer together than this are one resize (a window being
// dragged), but never held back longer than kBurstMaxMs.
constexpr int kBurstQuietMs = 30, kBurstMaxMs = 250;

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);  // a signal cuts it short, which is fine
}

}  // namespace

struct NcursesTerminal::State {
  SCREEN* screen = nullptr;
  bool utf8 = false;
  ColourDepth depth = ColourDepth::none;
  bool mouse = false;
  bool default_pair0 = false;  // pair 0 is the terminal's own colours
  std::array<std::optional<std::pair<attr_t, short>>, 256> attrs{};
  std::map<std::pair<int, int>, short> pair_of;
  short next_pair = 1;
  std::array<bool, 256> wide_ok{};  // the glyph takes exactly one column
  // What a hot letter in bright white takes besides its colour where the
  // terminal's white and light grey are near alike (its own 8 or 16
  // colours): the underline where the terminal shows it in colour (the
  // Linux console does not), else reverse. Nothing on the VGA palette.
  attr_t hot_cue = A_NORMAL;

  std::optional<Screen> shown;  // what was last drawn into stdscr
  int cursor_state = -1;        // last curs_set value
  bool frame_waiting = false;   // put in place but not yet sent (keys typed ahead)

  // Keys already decoded, or bytes the terminal has sent and nobody has read.
  bool input_waiting() const {
    if (!pending.empty()) return true;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
  }

  std::optional<KeyDecoder> decoder;
  std::deque<Event> pending;
  int resizes_seen = 0;
  termios cooked{};
  bool have_cooked = false;

  std::pair<attr_t, short> curses_attr(std::uint8_t a);
  short pair_for(int fg, int bg);
  void draw(int r, int c, const Cell& cell);
  bool size_changed();
  void take_input(const std::uint8_t* bytes, std::size_t n, std::int64_t at);
};

std::pair<attr_t, short> NcursesTerminal::State::curses_attr(std::uint8_t a) {
  if (attrs[a]) return *attrs[a];
  const Look look = look_for(a, depth);
  std::pair<attr_t, short> result{A_NORMAL, 0};
  if (look.reverse) result.first |= A_REVERSE;
  if (look.bold) result.first |= A_BOLD;
  if (look.fg >= 0) result.second = pair_for(look.fg, look.bg);
  attrs[a] = result;
  return result;
}

short NcursesTerminal::State::pair_for(int fg, int bg) {
  // Pair 0 is grey on black unless it stands for the terminal's defaults.
  if (!default_pair0 && fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
  auto [it, fresh] = pair_of.try_emplace({fg, bg}, 0);
  if (fresh) {
    if (next_pair >= COLOR_PAIRS) return 0;
    init_pair(next_pair, static_cast<short>(fg), static_cast<short>(bg));
    it->second = next_pair++;
  }
  return it->second;
}

void NcursesTerminal::State::draw(int r, int c, const Cell& cell) {
  auto [a, pair] = curses_attr(cell.attr);
  if (cell.hot && (cell.attr & 0x0F) == 0x0F) a |= hot_cue;
  Glyph g = glyph_for(cell.ch, utf8);
  if (g.kind == Glyph::Kind::unicode && !wide_ok[cell.ch]) g = glyph_for(cell.ch, false);
  if (g.kind == Glyph::Kind::unicode) {
    const wchar_t wc[2] = {static_cast<wchar_t>(g.code), L'\0'};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvwadd_wch(stdscr, r, c, &cc);
  } else {
    const chtype ch = g.kind == Glyph::Kind::alternate ? NCURSES_ACS(static_cast<unsigned char>(g.code))
                                                      : static_cast<chtype>(g.code);
    // The bottom-right cell reports ERR because the cursor cannot move on,
    // but the character is stored.
    mvwaddch(stdscr, r, c, ch | a | COLOR_PAIR(pair));
  }
}

// Whether the terminal now has another size, which it then takes. A burst
// of resize signals is waited out and counts once; a signal that changes
// nothing repaints nothing.
bool NcursesTerminal::State::size_changed() {
  if (signals::resizes() != resizes_seen) {
    const std::int64_t start = now_ms();
    do {
      resizes_seen = signals::resizes();
      sleep_ms(kBurstQuietMs);
      end_if_signalled();
    } while (signals::resizes() != resizes_seen && now_ms() - start < kBurstMaxMs);
  }
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  if (ws.ws_row == LINES && ws.ws_col == COLS) return false;
  resizeterm(ws.ws_row, ws.ws_col);
  // Everything is drawn again: the terminal may have lost it.
  werase(stdscr);
  clearok(stdscr, TRUE);
  shown.reset();
  return true;
}

void NcursesTerminal::State::take_input(const std::uint8_t* bytes, std::size_t n, std::int64_t at) {
  std::vector<Event> events;
  for (std::size_t i = 0; i < n; ++i) decoder->feed(bytes[i], at, events);
  for (const Event& ev : events) {
    if (ev.key == 'L' - '@') {
      // Ctrl+L, in every window: the whole screen is sent again.
      const signals::Writing writing;
      clearok(stdscr, TRUE);
      wrefresh(stdscr);
      continue;
    }
    pending.push_back(ev);
  }
}

NcursesTerminal::NcursesTerminal(const TerminalSettings& settings) : state_(std::make_unique<State>()) {
  State& s = *state_;
  const char* codeset = nl_langinfo(CODESET);
  s.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  s.have_cooked = tcgetattr(STDIN_FILENO, &s.cooked) == 0;

  // Installed before newterm so that ncurses keeps its own hands off them.
  signals::install_screen_signals();
  const signals::Writing writing;
  s.screen = newterm(nullptr, stdout, stdin);
  // A terminal that cannot put the cursor where it is told (TERM=dumb, say)
  // would show the screens as one scrolling line of debris.
  if (s.screen == nullptr || string_capability("cup") == nullptr) {
    if (s.screen != nullptr) {
      endwin();
      delscreen(s.screen);
    }
    const bool described = s.screen != nullptr;
    signals::uninstall_screen_signals();
    throw std::runtime_error("Cannot use the terminal (TERM=" + settings.term + "): " +
                             (described ? std::string("it cannot place the cursor")
                                        : std::string("no terminfo entry describes it (Debian's ncurses-term has many more)")));
  }
  set_term(s.screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);  // only for the keypad mode it sets: we read the keys ourselves
  intrflush(stdscr, FALSE);
  typeahead(-1);         // a frame goes out whole even with keys waiting

  // Until it has once been through endwin and back, ncurses flushes its
  // output after every cursor move (meant for programs that use terminfo
  // alone), so each frame would reach the terminal as dozens of small
  // writes. One round trip now, before anything is drawn, and a frame goes
  // out whole. Before start_color, or coming back would reset the
  // terminal's palette.
  def_prog_mode();
  endwin();
  doupdate();
  g_meta = xterm_like(settings.term.c_str());
  if (g_meta) send_sequence(kMetaSendsEscape);

  if (settings.colour && has_colors()) {
    start_color();
    s.depth = colour_depth(true, COLORS, settings.terminal_palette);
    // ncurses goes back to pair 0 after every update. As the terminal's
    // own colours that costs one short sequence instead of two colour
    // settings; every cell still names its colours. Only where there are
    // pairs to spare for grey on black.
    s.default_pair0 = COLOR_PAIRS > 16 * 8 && use_default_colors() == OK;
    if (s.depth == ColourDepth::eight || s.depth == ColourDepth::sixteen)
      s.hot_cue = underlines_in_colour() ? A_UNDERLINE : A_REVERSE;
  }
  for (int b = 0; b < 256; ++b) {
    const Glyph g = glyph_for(static_cast<std::uint8_t>(b), true);
    s.wide_ok[static_cast<std::size_t>(b)] = wcwidth(static_cast<wchar_t>(g.code)) == 1;
  }

  if (settings.mouse) {
    // Presses are asked for so that the terminal reports releases with
    // their button; only the release acts.
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED, nullptr);
    mouseinterval(0);
    s.mouse = true;
  }
  DecoderOptions options;
  options.utf8 = s.utf8;
  options.mouse = s.mouse;
  options.escape_delay_ms = settings.escape_delay_ms;
  s.decoder.emplace(options, terminfo_sequences());
  leaveok(stdscr, TRUE);

  signals::prepare_give_back(give_back_sequence(g_meta, s.mouse), s.have_cooked ? &s.cooked : nullptr);
  s.resizes_seen = signals::resizes();
}

NcursesTerminal::~NcursesTerminal() {
  State& s = *state_;
  signals::forget_give_back();
  {
    const signals::Writing writing;
    leave_curses();
  }
  g_meta = false;
  delscreen(s.screen);
  signals::uninstall_screen_signals();
}

int NcursesTerminal::rows() const { return LINES; }
int NcursesTerminal::cols() const { return COLS; }
bool NcursesTerminal::colour() const { return state_->depth != ColourDepth::none; }

void NcursesTerminal::present(const Screen& screen) {
  end_if_signalled();
  const signals::Writing writing;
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
  // With keys typed ahead this frame is stale before anyone sees it: it
  // goes out once they are handled, just before the next wait for a key.
  s.frame_waiting = s.input_waiting();
  if (!s.frame_waiting) doupdate();
  end_if_signalled();
}

Event NcursesTerminal::next_event() {
  State& s = *state_;
  const sigset_t noted = signals::awaited();
  sigset_t before;
  for (;;) {
    if (!s.pending.empty()) {
      const Event ev = s.pending.front();
      s.pending.pop_front();
      return ev;
    }
    end_if_signalled();
    if (s.size_changed()) return Event::of_key(key::resize);
    if (s.frame_waiting && !s.input_waiting()) {
      s.frame_waiting = false;
      const signals::Writing writing;
      doupdate();
    }

    int timeout = kSizeCheckMs;
    if (const auto deadline = s.decoder->deadline())
      timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - now_ms(), 0, kSizeCheckMs));
    // The signals are held off between the look at their flags and the
    // wait, so that one arriving in between cuts the wait short.
    sigprocmask(SIG_BLOCK, &noted, &before);
    if (signals::held_ending_signal() || signals::resizes() != s.resizes_seen) {
      sigprocmask(SIG_SETMASK, &before, nullptr);
      continue;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const timespec ts{timeout / 1000, static_cast<long>(timeout % 1000) * 1000000L};
    const int ready = ppoll(&p, 1, &ts, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (ready < 0) continue;  // a signal: its flag is looked at next
    if (ready == 0) {
      std::vector<Event> events;
      s.decoder->idle(now_ms(), events);
      s.pending.insert(s.pending.end(), events.begin(), events.end());
      continue;
    }
    // One byte at a time, as curses reads: what was typed ahead of a
    // suspend (the DOS shell) stays in the terminal for whoever reads next.
    std::uint8_t buf[1];
    const ssize_t n = (p.revents & POLLIN) ? read(STDIN_FILENO, buf, sizeof buf) : -1;
    if (n > 0) {
      s.take_input(buf, static_cast<std::size_t>(n), now_ms());
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Once the terminal has gone every read fails at once. Nothing can be
    // shown or typed any more, so the program ends as the hang-up signal
    // would end it, even where that signal is ignored.
    leave_and_end_by(SIGHUP);
  }
}

void NcursesTerminal::beep() {
  State& s = *state_;
  flushinp();
  s.decoder->clear();
  s.pending.clear();
  const signals::Writing writing;
  ::beep();
}

void NcursesTerminal::suspend() {
  const signals::Writing writing;
  def_prog_mode();
  leave_curses();
  // The screen back from the alternate one still holds what stood there
  // before varnel, the cursor below it: the shell starts on a clear one,
  // at the top.
  if (const char* clear = string_capability("clear")) {
    putp(clear);
    std::fflush(stdout);
  }
}

void NcursesTerminal::resume() {
  State& s = *state_;
  const signals::Writing writing;
  reset_prog_mode();
  if (g_meta) send_sequence(kMetaSendsEscape);
  s.decoder->clear();
  // Pick up a resize made meanwhile before drawing a frame at the old size.
  if (s.size_changed()) s.pending.push_back(Event::of_key(key::resize));
  clearok(stdscr, TRUE);
  s.cursor_state = -1;
  s.frame_waiting = false;
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace kit::term
