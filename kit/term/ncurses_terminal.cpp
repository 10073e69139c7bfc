// SPDX-License-Identifier: MIT
#include "kit/term/ncurses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/term/colour_map.h"
#include "kit/term/glyph_map.h"
#include "kit/term/key_decoder.h"
#include "kit/term/update_writer.h"

// term.h defines a macro for every capability; the few that clash with our
// names go.
#undef lines
#undef columns

namespace kit::term {
namespace {

// Signals that end the program only note themselves here; the wait for a
// key (and each frame shown) ends the program with the terminal restored,
// so a file write in progress completes.
volatile sig_atomic_t g_ending = 0;
volatile sig_atomic_t g_winches = 0;
constexpr std::array<int, 3> kEndingSignals{SIGINT, SIGTERM, SIGHUP};
constexpr std::array<int, 4> kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

void on_ending_signal(int sig) { g_ending = sig; }
void on_winch(int) { g_winches = g_winches + 1; }

// A crash gives the terminal back with what was worked out beforehand and
// write(2) alone, then dies by its signal.
char g_reset[512];
std::size_t g_reset_length = 0;
termios g_cooked{};
bool g_have_cooked = false;

void on_crash(int sig) {
  if (g_reset_length > 0) {
    const char* p = g_reset;
    std::size_t left = g_reset_length;
    while (left > 0) {
      const ssize_t n = write(STDOUT_FILENO, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (g_have_cooked) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_cooked);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

// Tells curses where the cursor is before it leaves: set by the terminal
// in use.
std::function<void()> g_before_endwin;

[[noreturn]] void end_by_signal(int sig) {
  if (g_before_endwin) g_before_endwin();
  endwin();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void end_if_signalled() {
  if (g_ending) end_by_signal(g_ending);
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

bool cap_string(const char* name, const char** out) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return false;
  *out = s;
  return true;
}

// The terminal's own sequences for our keys, from its terminfo entry.
std::vector<KeySequence> terminfo_sequences() {
  struct Cap {
    const char* name;
    int named;
  };
  static constexpr Cap caps[] = {
      {"kcuu1", key::up},      {"kcud1", key::down},     {"kcub1", key::left},    {"kcuf1", key::right},
      {"khome", key::home},    {"ka1", key::home},       {"kend", key::end},      {"kc1", key::end},
      {"kpp", key::page_up},   {"ka3", key::page_up},    {"knp", key::page_down}, {"kc3", key::page_down},
      {"kich1", key::insert},  {"kdch1", key::del},      {"kcbt", key::shift_tab}, {"kent", key::enter},
      {"kbs", key::backspace}, {"kLFT5", key::ctrl_left}, {"kRIT5", key::ctrl_right}, {"kEND5", key::ctrl_end},
      {"kf10", key::alt_tap},
  };
  std::vector<KeySequence> out;
  const char* s = nullptr;
  for (const Cap& c : caps)
    if (cap_string(c.name, &s)) out.push_back({s, c.named});
  for (int n = 1; n <= 63; ++n) {
    if (n == 10) continue;
    const std::string name = "kf" + std::to_string(n);
    // Function keys we give no meaning are still known, so that they are
    // swallowed whole.
    if (cap_string(name.c_str(), &s)) out.push_back({s, n <= 12 ? key::f1 + n - 1 : 0});
  }
  return out;
}

// What the crash handler writes: mouse off, plain colours, cursor shown,
// keypad in normal mode, out of the alternate screen.
void prepare_crash_reset(bool mouse) {
  std::string reset;
  if (mouse) reset += "\033[?1006;1000l";
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* s = nullptr;
    if (cap_string(cap, &s)) reset += s;
  }
  reset += "\r\n";
  g_reset_length = std::min(reset.size(), sizeof g_reset);
  std::memcpy(g_reset, reset.data(), g_reset_length);
}

// The bytes of a terminfo sequence with its padding applied, as tputs
// hands them out.
std::string g_collected;
int collect_byte(int c) {
  g_collected.push_back(static_cast<char>(c));
  return c;
}
// For telling curses of a rendition the terminal already has.
int discard_byte(int c) { return c; }

std::string padded(const char* s) {
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  g_collected.clear();
  tputs(s, 1, collect_byte);
  return g_collected;
}

void append_utf8(std::string& out, char32_t c) {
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

bool write_all(const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A hash of row r's first `cols` cells.
std::uint64_t row_hash(const Screen& s, int r, int cols) {
  std::uint64_t h = 1469598103934665603ull;
  for (int c = 0; c < cols; ++c) {
    const Cell cell = s.at(r, c);
    h = (h ^ cell.ch) * 1099511628211ull;
    h = (h ^ cell.attr) * 1099511628211ull;
  }
  return h;
}

bool same_row(const Screen& a, int ra, const Screen& b, int rb, int cols) {
  for (int c = 0; c < cols; ++c)
    if (a.at(ra, c) != b.at(rb, c)) return false;
  return true;
}

// Whether a changed row of `now` shows what another row of `was` showed:
// lines that moved, which curses can scroll into place.
bool lines_moved(const Screen& was, const Screen& now, int rows, int cols) {
  std::vector<std::uint64_t> old(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) old[static_cast<std::size_t>(r)] = row_hash(was, r, cols);
  for (int r = 0; r < rows; ++r) {
    const std::uint64_t h = row_hash(now, r, cols);
    if (h == old[static_cast<std::size_t>(r)] && same_row(was, r, now, r, cols)) continue;
    for (int o = 0; o < rows; ++o)
      if (o != r && old[static_cast<std::size_t>(o)] == h && same_row(was, o, now, r, cols)) return true;
  }
  return false;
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

  std::optional<Screen> shown;  // what was last drawn into stdscr
  // Small updates are written here rather than by curses: its update ends
  // every frame by setting the terminal back to its plain rendition, and
  // the next frame sets the colours again, which is most of what a key
  // that changes a few cells costs. Curses' own screens are kept in step,
  // so that it takes over for whatever it does better (lines that moved,
  // the alternate character set, the whole screen again).
  bool own_updates = false;         // the terminal suits the update writer
  Motions motions;
  Looks looks;
  std::optional<Screen> on_terminal;  // what the terminal shows, cell by cell
  Position term_cursor;               // where its cursor is, if known
  int term_attr = kPlainAttr;         // the rendition it is in
  bool curses_cursor_stale = false;   // curses' idea of the cursor is not it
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
  sig_atomic_t winches_seen = 0;

  std::array<struct sigaction, kEndingSignals.size() + 1> old_actions{};
  std::array<bool, kEndingSignals.size() + 1> installed{};
  std::array<struct sigaction, kCrashSignals.size()> old_crash{};

  std::pair<attr_t, short> curses_attr(std::uint8_t a);
  short pair_for(int fg, int bg);
  void draw(WINDOW* win, int r, int c, const Cell& cell);
  // An attribute as curses' update hands it to vid_puts: with the colour
  // pair in the attribute word too, so that a change of colours alone is
  // sent as colours.
  std::pair<attr_t, short> rendition(int a) {
    if (a == kPlainAttr) return {A_NORMAL, 0};
    const auto [word, pair] = curses_attr(static_cast<std::uint8_t>(a));
    return {word | static_cast<attr_t>(COLOR_PAIR(std::min<int>(pair, 255))), pair};
  }
  void set_up_own_updates();
  void send();
  bool send_own();
  void sent_by_curses();
  void tell_curses_the_cursor();
  bool size_changed();
  void take_input(const std::uint8_t* bytes, std::size_t n, std::int64_t at);
  void restore_signals();
};

std::pair<attr_t, short> NcursesTerminal::State::curses_attr(std::uint8_t a) {
  if (attrs[a]) return *attrs[a];
  const Look look = look_for(a, depth);
  std::pair<attr_t, short> result{A_NORMAL, 0};
  if (look.reverse) result.first |= A_REVERSE;
  if (look.bold) result.first |= A_BOLD;
  if (look.fg >= 0) {
    result.second = pair_for(look.fg, look.bg);
    // Colours that got no pair (they ran out) show as curses shows pair 0,
    // which the update writer would not know: curses writes every frame.
    if (result.second == 0 && (default_pair0 || look.fg != COLOR_WHITE || look.bg != COLOR_BLACK)) own_updates = false;
  }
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

void NcursesTerminal::State::draw(WINDOW* win, int r, int c, const Cell& cell) {
  const auto [a, pair] = curses_attr(cell.attr);
  Glyph g = glyph_for(cell.ch, utf8);
  if (g.kind == Glyph::Kind::unicode && !wide_ok[cell.ch]) g = glyph_for(cell.ch, false);
  if (g.kind == Glyph::Kind::unicode) {
    const wchar_t wc[2] = {static_cast<wchar_t>(g.code), L'\0'};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvwadd_wch(win, r, c, &cc);
  } else {
    const chtype ch = g.kind == Glyph::Kind::alternate ? NCURSES_ACS(static_cast<unsigned char>(g.code))
                                                      : static_cast<chtype>(g.code);
    // The bottom-right cell reports ERR because the cursor cannot move on,
    // but the character is stored.
    mvwaddch(win, r, c, ch | a | COLOR_PAIR(pair));
  }
}

void NcursesTerminal::State::set_up_own_updates() {
  const char* cup = nullptr;
  // Only where moving the cursor keeps the rendition, and the terminal has
  // none of the glitches curses works around cell by cell.
  if (!cap_string("cup", &cup) || tigetflag("msgr") <= 0 || tigetnum("xmc") > 0 || tigetflag("xhp") > 0 ||
      tigetflag("hz") > 0 || tigetflag("xt") > 0)
    return;
  auto one = [](const char* name) {
    const char* s = nullptr;
    return cap_string(name, &s) ? padded(s) : std::string();
  };
  auto with1 = [](const char* name) {
    return std::function<std::string(int)>([name](int n) {
      const char* s = nullptr;
      return cap_string(name, &s) ? padded(tiparm(s, n)) : std::string();
    });
  };
  motions.address = [cup](int r, int c) { return padded(tiparm(cup, r, c)); };
  motions.to_row = with1("vpa");
  motions.to_column = with1("hpa");
  motions.down = with1("cud");
  motions.up = with1("cuu");
  motions.left = with1("cub");
  motions.right = with1("cuf");
  motions.erase = with1("ech");
  motions.up1 = one("cuu1");
  motions.left1 = one("cub1");
  motions.return1 = one("cr");
  motions.clear_eol = one("el");
  motions.down1 = one("cud1");
  // A line feed moves straight down only while the terminal driver leaves
  // it alone (curses turns that off at start-up).
  termios t{};
  if (motions.down1.find_first_of("\r\n") != std::string::npos &&
      (tcgetattr(STDOUT_FILENO, &t) != 0 || ((t.c_oflag & OPOST) && (t.c_oflag & (ONLCR | OCRNL | ONLRET)))))
    motions.down1.clear();

  // Renditions as the SGR capabilities make them; like curses, after sgr0
  // the colours are set again.
  const std::string sgr0 = one("sgr0"), bold = one("bold"), rev = one("rev");
  const char* setaf = nullptr;
  const char* setab = nullptr;
  if (sgr0.empty() || bold.empty() || rev.empty()) return;
  if (depth != ColourDepth::none && (!cap_string("setaf", &setaf) || !cap_string("setab", &setab))) return;
  // Where colour and bold or reverse do not mix, curses knows what to drop.
  if (const int ncv = tigetnum("ncv"); ncv > 0 && (ncv & (4 | 32)) != 0) return;
  looks.change = [this, sgr0, bold, rev, setaf, setab](int from, int to) {
    Look was;  // the plain rendition: the terminal's own colours
    if (from != kPlainAttr) was = look_for(static_cast<std::uint8_t>(from), depth);
    const Look want = look_for(static_cast<std::uint8_t>(to), depth);
    std::string out;
    if ((was.bold && !want.bold) || (was.reverse && !want.reverse)) {
      out += sgr0;
      was = Look{};
    }
    if (want.bold && !was.bold) out += bold;
    if (want.reverse && !was.reverse) out += rev;
    if (want.fg >= 0 && want.fg != was.fg) out += padded(tiparm(setaf, want.fg));
    if (want.bg >= 0 && want.bg != was.bg) out += padded(tiparm(setab, want.bg));
    return out;
  };
  looks.glyph = [this](std::uint8_t ch) -> std::optional<std::string> {
    Glyph g = glyph_for(ch, utf8);
    if (g.kind == Glyph::Kind::unicode && !wide_ok[ch]) g = glyph_for(ch, false);
    if (g.kind == Glyph::Kind::alternate) return std::nullopt;
    std::string out;
    append_utf8(out, g.code);
    return out;
  };
  const bool bce = tigetflag("bce") > 0;
  looks.erases_as_blank = [this, bce](int a) {
    const Look look = look_for(static_cast<std::uint8_t>(a), depth);
    return !look.reverse && (look.bg < 0 || bce);
  };
  own_updates = true;
}

// Curses moves the cursor on from where it last left it (updating, and
// leaving), so after frames of the update writer it is told where the
// cursor is. mvcur writes through stdio: that goes out at once.
void NcursesTerminal::State::tell_curses_the_cursor() {
  if (!curses_cursor_stale) return;
  mvcur(-1, -1, term_cursor.known() ? term_cursor.row : 0, term_cursor.known() ? term_cursor.col : 0);
  std::fflush(stdout);
  curses_cursor_stale = false;
}

// The frame in stdscr to the terminal.
void NcursesTerminal::State::send() {
  if (own_updates && on_terminal && shown && send_own()) return;
  tell_curses_the_cursor();
  doupdate();
  sent_by_curses();
}

// After curses has updated the terminal from stdscr.
void NcursesTerminal::State::sent_by_curses() {
  on_terminal = shown;
  term_attr = kPlainAttr;  // where curses leaves it
  term_cursor = {};
  if (shown) {
    const Cursor& cur = shown->cursor;
    if (cur.visible && cur.row >= 0 && cur.row < LINES && cur.col >= 0 && cur.col < COLS)
      term_cursor = {cur.row, cur.col};
  }
  curses_cursor_stale = false;
}

bool NcursesTerminal::State::send_own() {
  const Screen& was = *on_terminal;
  const Screen& now = *shown;
  if (was.rows() != now.rows() || was.cols() != now.cols()) return false;
  const int rows = std::min(now.rows(), LINES);
  const int cols = std::min(now.cols(), COLS);
  if (lines_moved(was, now, rows, cols)) return false;
  const Position corner = rows == LINES && cols == COLS ? Position{LINES - 1, COLS - 1} : Position{};
  const std::optional<Update> u = plan_update(was, now, rows, cols, term_cursor, term_attr, corner, motions, looks);
  if (!u) return false;
  const auto [a, pair] = rendition(u->attr);
  // Told of pair 0 as the terminal's own colours, curses would write their
  // sequence itself rather than through the function it is given (a frame
  // that ends there stays with curses).
  if (u->attr != term_attr && pair == 0 && default_pair0) return false;
  if (!write_all(u->bytes)) {
    // Whatever reached the terminal, curses draws it all again.
    clearok(curscr, TRUE);
    on_terminal.reset();
    return false;
  }
  // Curses' picture of the terminal takes the same cells and rendition.
  if (u->attr != term_attr) vid_puts(a, pair, nullptr, discard_byte);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (was.at(r, c) != now.at(r, c)) draw(curscr, r, c, now.at(r, c));
  on_terminal = now;
  term_cursor = u->cursor;
  term_attr = u->attr;
  curses_cursor_stale = true;
  return true;
}

// Whether the terminal now has another size, which it then takes. A burst
// of resize signals is waited out and counts once; a signal that changes
// nothing repaints nothing.
bool NcursesTerminal::State::size_changed() {
  if (g_winches != winches_seen) {
    const std::int64_t start = now_ms();
    do {
      winches_seen = g_winches;
      sleep_ms(kBurstQuietMs);
      end_if_signalled();
    } while (g_winches != winches_seen && now_ms() - start < kBurstMaxMs);
  }
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  if (ws.ws_row == LINES && ws.ws_col == COLS) return false;
  resizeterm(ws.ws_row, ws.ws_col);
  // Everything is drawn again: the terminal may have lost it.
  werase(stdscr);
  clearok(curscr, TRUE);
  shown.reset();
  on_terminal.reset();
  curses_cursor_stale = false;  // the whole screen is cleared and drawn
  return true;
}

void NcursesTerminal::State::take_input(const std::uint8_t* bytes, std::size_t n, std::int64_t at) {
  std::vector<Event> events;
  for (std::size_t i = 0; i < n; ++i) decoder->feed(bytes[i], at, events);
  for (const Event& ev : events) {
    if (ev.key == 'L' - '@') {
      // Ctrl+L, in every window: the whole screen is sent again.
      clearok(curscr, TRUE);
      wrefresh(stdscr);
      sent_by_curses();
      continue;
    }
    pending.push_back(ev);
  }
}

void NcursesTerminal::State::restore_signals() {
  for (std::size_t i = 0; i < installed.size(); ++i) {
    const int sig = i < kEndingSignals.size() ? kEndingSignals[i] : SIGWINCH;
    if (installed[i]) sigaction(sig, &old_actions[i], nullptr);
  }
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &old_crash[i], nullptr);
}

NcursesTerminal::NcursesTerminal() : state_(std::make_unique<State>()) {
  State& s = *state_;
  const char* codeset = nl_langinfo(CODESET);
  s.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  g_have_cooked = tcgetattr(STDIN_FILENO, &g_cooked) == 0;

  // Installed before newterm so that ncurses keeps its own hands off them.
  for (std::size_t i = 0; i < s.installed.size(); ++i) {
    const bool winch = i == kEndingSignals.size();
    const int sig = winch ? SIGWINCH : kEndingSignals[i];
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (!winch && old.sa_handler == SIG_IGN) continue;  // started with nohup or the like
    struct sigaction sa {};
    sa.sa_handler = winch ? on_winch : on_ending_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // file writes in progress carry on
    sigaction(sig, &sa, &s.old_actions[i]);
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
    s.restore_signals();
    const char* t = std::getenv("TERM");
    throw std::runtime_error(std::string("Cannot use the terminal (TERM=") + (t ? t : "") + ")");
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

  const char* no_colour = std::getenv("NO_COLOR");
  const char* palette = std::getenv("VPALETTE");
  const bool colour = has_colors() && (no_colour == nullptr || *no_colour == '\0');
  if (colour) {
    start_color();
    s.depth = colour_depth(true, COLORS, palette != nullptr && std::strcmp(palette, "TERMINAL") == 0);
    // ncurses goes back to pair 0 after every update. As the terminal's
    // own colours that costs one short sequence instead of two colour
    // settings; every cell still names its colours. Only where there are
    // pairs to spare for grey on black.
    s.default_pair0 = COLOR_PAIRS > 16 * 8 && use_default_colors() == OK;
  }
  for (int b = 0; b < 256; ++b) {
    const Glyph g = glyph_for(static_cast<std::uint8_t>(b), true);
    s.wide_ok[static_cast<std::size_t>(b)] = wcwidth(static_cast<wchar_t>(g.code)) == 1;
  }

  const char* vmouse = std::getenv("VMOUSE");
  if (vmouse == nullptr || std::strcmp(vmouse, "NO") != 0) {
    // Presses are asked for so that the terminal reports releases with
    // their button; only the release acts.
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED, nullptr);
    mouseinterval(0);
    s.mouse = true;
  }
  DecoderOptions options;
  options.utf8 = s.utf8;
  options.mouse = s.mouse;
  options.escape_delay_ms = escape_delay_ms(std::getenv("ESCDELAY"));
  s.decoder.emplace(options, terminfo_sequences());
  leaveok(stdscr, TRUE);
  s.set_up_own_updates();

  prepare_crash_reset(s.mouse);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    struct sigaction sa {};
    sa.sa_handler = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER;
    sigaction(kCrashSignals[i], &sa, &s.old_crash[i]);
  }
  s.winches_seen = g_winches;
  g_before_endwin = [&s] { s.tell_curses_the_cursor(); };
}

NcursesTerminal::~NcursesTerminal() {
  State& s = *state_;
  g_reset_length = 0;
  s.tell_curses_the_cursor();
  g_before_endwin = nullptr;
  endwin();
  delscreen(s.screen);
  s.restore_signals();
}

int NcursesTerminal::rows() const { return LINES; }
int NcursesTerminal::cols() const { return COLS; }
bool NcursesTerminal::colour() const { return state_->depth != ColourDepth::none; }

void NcursesTerminal::present(const Screen& screen) {
  end_if_signalled();
  State& s = *state_;
  const int rows = std::min(screen.rows(), LINES);
  const int cols = std::min(screen.cols(), COLS);
  const bool all = !s.shown || s.shown->rows() != screen.rows() || s.shown->cols() != screen.cols();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const Cell cell = screen.at(r, c);
      if (all || s.shown->at(r, c) != cell) s.draw(stdscr, r, c, cell);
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
  if (!s.frame_waiting) s.send();
  end_if_signalled();
}

Event NcursesTerminal::next_event() {
  State& s = *state_;
  sigset_t noted, before;
  sigemptyset(&noted);
  for (int sig : kEndingSignals) sigaddset(&noted, sig);
  sigaddset(&noted, SIGWINCH);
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
      s.send();
    }

    int timeout = kSizeCheckMs;
    if (const auto deadline = s.decoder->deadline())
      timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - now_ms(), 0, kSizeCheckMs));
    // The signals are held off between the look at their flags and the
    // wait, so that one arriving in between cuts the wait short.
    sigprocmask(SIG_BLOCK, &noted, &before);
    if (g_ending || g_winches != s.winches_seen) {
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
    end_by_signal(SIGHUP);
  }
}

void NcursesTerminal::beep() {
  State& s = *state_;
  flushinp();
  s.decoder->clear();
  s.pending.clear();
  ::beep();
}

void NcursesTerminal::suspend() {
  state_->tell_curses_the_cursor();
  def_prog_mode();
  endwin();
}

void NcursesTerminal::resume() {
  State& s = *state_;
  reset_prog_mode();
  s.decoder->clear();
  // Pick up a resize made meanwhile before drawing a frame at the old size.
  if (s.size_changed()) s.pending.push_back(Event::of_key(key::resize));
  clearok(curscr, TRUE);
  s.cursor_state = -1;
  s.frame_waiting = false;
  wnoutrefresh(stdscr);
  doupdate();
  s.sent_by_curses();
}

}  // namespace kit::term
